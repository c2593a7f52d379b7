// SPDX-License-Identifier: MIT
// A check-in's stored frames (the `frames` column): the JSON text of a list of frame objects,
// e.g. [{"t": 1200, "m": {"energy": 54.1, …}}, …], kept exactly as the session wrote it. NULL
// or empty text means the check-in has no frames.
#pragma once

#include "utils/text/json.h"

#include <optional>
#include <string_view>
#include <vector>

// The stored text when there is any: none for NULL, empty text or a value that is not text.
std::optional<std::string_view> storedFramesText(const Json &stored);
// The stored list as decoded, every element kept; none when there is no text or it does not
// decode to a JSON list.
std::optional<Json> decodeStoredFramesList(const Json &stored);
// The list's frame objects in order (other elements dropped); none as above.
std::optional<std::vector<Json>> decodeStoredFrames(const Json &stored);

// One marker of a decoded frame: the number under `key` in its "m" object; none when the frame
// is not an object, has no object "m", or holds no number there.
std::optional<double> storedFrameMarker(const Json &frame, std::string_view key);
