// SPDX-License-Identifier: MIT
// The one reader of the stored frames column: what counts as no frames, what decodes, and a
// session's frames read back as they were written.
#include "data/stored_frames.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

// Takes one list through all three readers: as frames, as the whole list and as the raw text.
TEST(StoredFrames, WrittenFramesReadBackUnchanged_InOrder)
{
    // The values are ones a careless conversion would change: 9007199254740993 is 2^53 + 1, which
    // a double rounds to 9007199254740992, and the note holds non-ASCII text.
    const Json written = Json::array({Json{{"t", 0}, {"m", {{"energy", 54.125}, {"pitch_var", -3}}}},
                                      Json{{"t", 1200}, {"m", Json::object()}, {"note", "ü ✓"}},
                                      Json{{"t", 9007199254740993LL}, {"m", {{"tension", 1e-7}}}}});
    const Json stored = written.dump();  // the column holds the session's JSON text
    const auto frames = decodeStoredFrames(stored);
    ASSERT_TRUE(frames.has_value());
    // Rebuilding an array from the decoded frames lets one comparison cover their count, order and
    // fields.
    EXPECT_EQ(Json(*frames), written);
    EXPECT_EQ(decodeStoredFramesList(stored), written);
    EXPECT_EQ(storedFramesText(stored), std::string_view(stored.get_ref<const std::string &>()));
}

// A value passes up to three stages, text, then list, then objects, and each row records how far
// it gets. Blank text counts as text but does not parse, while the empty string already fails the
// first stage.
TEST(StoredFrames, NoneOrUnreadableValues_AndNonObjectElements)
{
    const struct {
        const char *name;
        Json stored;
        bool hasText;
        std::optional<Json> list;
        // Elements that are not objects are dropped here but stay in the list: the mixed row lists
        // six elements and yields two frames, {"t": 5} and {}.
        std::optional<std::size_t> objects;
    } cases[] = {
        {"NULL", nullptr, false, std::nullopt, std::nullopt},
        {"empty text", "", false, std::nullopt, std::nullopt},
        {"a number, not text", 12, false, std::nullopt, std::nullopt},
        {"a list value, not its text", Json::array({Json::object()}), false, std::nullopt, std::nullopt},
        {"not JSON", "[{\"t\":", true, std::nullopt, std::nullopt},
        {"an object, not a list", R"({"t": 1})", true, std::nullopt, std::nullopt},
        {"blank text", "   ", true, std::nullopt, std::nullopt},
        {"empty list", "[]", true, Json::array(), 0},
        {"mixed elements", R"([1, {"t": 5}, "x", null, [], {}])", true,
         Json::array({1, Json{{"t", 5}}, "x", nullptr, Json::array(), Json::object()}), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storedFramesText(c.stored).has_value(), c.hasText);
        EXPECT_EQ(decodeStoredFramesList(c.stored), c.list);
        const auto frames = decodeStoredFrames(c.stored);
        // Keeps an unreadable value (nullopt) apart from a readable list without frames (0).
        EXPECT_EQ(frames ? std::optional(frames->size()) : std::nullopt, c.objects);
    }
}

// Text such as "54" is not converted, and a frame wrapped in an array is not searched, though the
// inner object alone would match.
TEST(StoredFrames, FrameMarker_OnlyANumberInAnObjectM)
{
    const struct {
        const char *name;
        Json frame;
        std::optional<double> energy;
    } cases[] = {
        {"number", Json{{"m", {{"energy", 54.5}}}}, 54.5},
        {"integer", Json{{"m", {{"energy", 7}}}}, 7.0},
        {"text value", Json{{"m", {{"energy", "54"}}}}, std::nullopt},
        {"other marker only", Json{{"m", {{"stress", 1}}}}, std::nullopt},
        {"m not an object", Json{{"m", Json::array({54})}}, std::nullopt},
        {"no m", Json{{"t", 1}}, std::nullopt},
        {"frame not an object", Json::array({Json{{"m", {{"energy", 1}}}}}), std::nullopt},
    };
    // Exact comparison works because 54.5 and 7.0 have exact binary forms.
    for (const auto &c : cases) EXPECT_EQ(storedFrameMarker(c.frame, "energy"), c.energy) << c.name;
}
