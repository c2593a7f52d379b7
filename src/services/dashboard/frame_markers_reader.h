// SPDX-License-Identifier: MIT
// Reads a check-in's stored frames text straight into marker windows without building a JSON
// tree (the dashboard reads tens of thousands of frames per load). Same rules as decoding the
// list: elements that are not objects, lack an object "m" or carry no numeric dashboard marker
// are skipped; "t" counts only as a number; for a key given twice the last value counts.
#pragma once

#include "services/dashboard/dashboard_markers.h"

#include <optional>
#include <string_view>
#include <vector>

struct FrameMarkers {
    std::optional<double> tMs;
    MarkerValues markers;
};

// The usable frames in list order; none when the text is not JSON or not a list.
std::optional<std::vector<FrameMarkers>> readFrameMarkers(std::string_view framesJson);
