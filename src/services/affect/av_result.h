// SPDX-License-Identifier: MIT
// One affect estimate: arousal, dominance and valence in 0..1 (high arousal = activated,
// high valence = positive), and how steady the valence was across 5-second windows (0..1),
// or none when fewer than two windows answered (and always none from a single estimate).
#pragma once

#include <optional>

class AvResult
{
public:
    AvResult(double arousal, double dominance, double valence, std::optional<double> valenceConfidence = std::nullopt)
        : _arousal(arousal), _dominance(dominance), _valence(valence), _valenceConfidence(valenceConfidence)
    {
    }

    double arousal() const { return _arousal; }
    double dominance() const { return _dominance; }
    double valence() const { return _valence; }
    std::optional<double> valenceConfidence() const { return _valenceConfidence; }

    bool operator==(const AvResult &) const = default;

private:
    double _arousal;
    double _dominance;
    double _valence;
    std::optional<double> _valenceConfidence;
};
