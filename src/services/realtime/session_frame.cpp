// SPDX-License-Identifier: MIT
#include "services/realtime/session_frame.h"

#include <cmath>

// Builds the JSON frame stored for one analysed segment and puts a word to its affect. The vad
// object and the q label are filled from the same estimate in one branch, so they are set or null
// together.
Json SessionFrame::make(std::int64_t t, const std::vector<std::pair<std::string, double>> &markers, double cov,
                        const std::optional<AvResult> &affect)
{
    Json m = Json::object();
    for (const auto &[key, score] : markers) {
        // A NaN or infinite score leaves its key out, as it has no integer form; 0.734 is stored
        // as 73.
        if (std::isfinite(score)) m[key] = static_cast<std::int64_t>(std::llround(score * 100.0));
    }
    Json frame = Json::object();
    frame["t"] = t;
    frame["m"] = std::move(m);
    frame["cov"] = cov;
    if (affect) {
        frame["vad"] = Json{{"a", affect->arousal()}, {"d", affect->dominance()}, {"v", affect->valence()}};
        frame["q"] = affectLabel(affect->arousal(), affect->valence());
    } else {
        frame["vad"] = nullptr;
        frame["q"] = nullptr;
    }
    return frame;
}

std::string SessionFrame::affectLabel(double a, double v)
{
    // NaN compares false both ways: neither high nor low.
    const bool aHigh = a >= 0.55, aLow = a <= 0.45, vHigh = v >= 0.55, vLow = v <= 0.45;
    // One middling axis is enough: arousal 0.70 with valence 0.50 is neutral. Below this line, not
    // high means low.
    if ((!aHigh && !aLow) || (!vHigh && !vLow)) return "neutral";
    if (aHigh) return vHigh ? "excited" : "stressed";
    return vLow ? "fatigued" : "calm";
}
