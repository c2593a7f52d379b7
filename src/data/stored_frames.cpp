// SPDX-License-Identifier: MIT
#include "data/stored_frames.h"

// Decodes the stored frames in stages, each building on the one before: text, list, frame objects,
// then a single marker. Unusable input gives none instead of an exception. The returned view
// points into `stored`, which must outlive it and stay unchanged.
std::optional<std::string_view> storedFramesText(const Json &stored)
{
    if (!stored.is_string() || stored.get_ref<const std::string &>().empty()) return std::nullopt;
    return std::string_view(stored.get_ref<const std::string &>());
}

std::optional<Json> decodeStoredFramesList(const Json &stored)
{
    const std::optional<std::string_view> text = storedFramesText(stored);
    if (!text) return std::nullopt;
    auto decoded = parseJson(*text);
    if (!decoded || !decoded->is_array()) return std::nullopt;
    return decoded;
}

// Text "[]" gives an engaged but empty vector, unlike none for missing or undecodable text.
// Objects are moved out of the decoded copy, so `stored` keeps its text.
std::optional<std::vector<Json>> decodeStoredFrames(const Json &stored)
{
    std::optional<Json> list = decodeStoredFramesList(stored);
    if (!list) return std::nullopt;
    std::vector<Json> frames;
    frames.reserve(list->size());
    for (Json &element : *list)
        if (element.is_object()) frames.push_back(std::move(element));
    return frames;
}

std::optional<double> storedFrameMarker(const Json &frame, std::string_view key)
{
    if (!frame.is_object()) return std::nullopt;
    const auto m = frame.find("m");
    if (m == frame.end() || !m->is_object()) return std::nullopt;
    const auto value = m->find(key);
    // Integers count as numbers too, so 54 gives 54.0, while null or the text "54" gives none. A
    // stored 0 is returned as a value.
    if (value == m->end() || !value->is_number()) return std::nullopt;
    return value->get<double>();
}
