// SPDX-License-Identifier: MIT
// The streaming frames reader against the rules of decoding the list and walking its objects.
#include "services/dashboard/frame_markers_reader.h"
#include "support/json_printer.h"

#include <gtest/gtest.h>

namespace {
// Tells two outcomes apart: no result at all when the text is not a valid list, and an empty
// result when the list is valid but no frame qualifies.
TEST(FrameMarkersReader, KeepsOnlyObjectFramesWithAnObjectMAndNumericMarkers)
{
    struct Case {
        const char *name;
        const char *json;
        std::optional<size_t> frames; // none: the whole text is rejected
    };
    // In "not JSON" the first frame is complete, yet it must not be returned, as an error anywhere
    // rejects the whole text. When m is repeated the last one replaces the earlier one and is not
    // merged with it. In "nested noise" only the stress directly inside the frame's own m counts.
    const Case cases[] = {
        {"plain", R"([{"t":0,"m":{"stress":40}},{"t":1,"m":{"energy":5.5}}])", 2},
        {"not JSON", R"([{"t":0,"m":{"stress":40}},{)", std::nullopt},
        {"not a list", R"({"t":0,"m":{"stress":40}})", std::nullopt},
        {"scalar", "42", std::nullopt},
        {"empty list", "[]", 0},
        {"non-object elements", R"([1,"x",null,[{"m":{"stress":1}}]])", 0},
        {"m not an object", R"([{"m":[1]},{"m":3},{"m":null}])", 0},
        {"non-numeric values", R"([{"m":{"stress":"40","energy":true,"fatigue":null,"breathing":{"v":1}}}])", 0},
        {"unknown keys only", R"([{"m":{"mood":3,"stressed":4}}])", 0},
        {"m given twice, last is not an object", R"([{"m":{"stress":1},"m":2}])", 0},
        {"m given twice, last counts", R"([{"m":{"mood":1},"m":{"stress":2}}])", 1},
        {"nested noise", R"([{"x":{"m":{"stress":9}},"m":{"stress":3,"deep":[{"energy":1}]},"t":{"a":1}}])", 1},
    };
    for (const Case &c : cases) {
        const auto got = readFrameMarkers(c.json);
        // This must stop the case on a mismatch, because the size check below dereferences both
        // optionals.
        ASSERT_EQ(got.has_value(), c.frames.has_value()) << c.name;
        if (got) EXPECT_EQ(got->size(), *c.frames) << c.name;
    }
}

TEST(FrameMarkersReader, ValuesAndTimes)
{
    // An unusable t does not cost a frame its place: text, null and an object each leave tMs empty
    // while the markers are kept. A repeated marker takes its last value, so fatigue is 8 and not
    // 7.
    const auto got = readFrameMarkers(R"([{"t":1500,"m":{"stress":61,"mood":9,"energy":40.25}},{"m":{"stress":1},"t":"x"},
                                          {"t":5,"t":null,"m":{"fatigue":7,"fatigue":8}},{"t":{"x":1},"m":{"breathing":2}}])");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 4u);
    EXPECT_EQ((*got)[0].tMs, 1500.0);
    EXPECT_EQ((*got)[0].markers[dashboardMarkerIndex("stress")], 61.0);
    EXPECT_EQ((*got)[0].markers[dashboardMarkerIndex("energy")], 40.25);
    // A known marker that the frame lacks stays empty, which keeps it distinct from a reading of
    // 0.
    EXPECT_FALSE((*got)[0].markers[dashboardMarkerIndex("confidence")]);
    EXPECT_FALSE((*got)[1].tMs);
    EXPECT_FALSE((*got)[2].tMs) << "the last t counts";
    EXPECT_EQ((*got)[2].markers[dashboardMarkerIndex("fatigue")], 8.0);
    EXPECT_FALSE((*got)[3].tMs);
}
} // namespace
