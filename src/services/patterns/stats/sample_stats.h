// SPDX-License-Identifier: MIT
// Sample mean and standard deviation, the one definition the feature extractors, the day
// cycle, the live marker engine and the affect read-outs share.
#pragma once

#include <optional>
#include <span>

// Sum / n, summed in order; none when empty.
std::optional<double> sampleMean(std::span<const double> values);
// Sample standard deviation (divisor n − 1) about the mean; none for fewer than 2 values.
std::optional<double> sampleStdDev(std::span<const double> values);
