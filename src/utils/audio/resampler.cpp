// SPDX-License-Identifier: MIT
#include "utils/audio/resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

// Wraps one soxr stream that turns mono floats into 16 kHz samples. The constructor creates the
// stream, push and finish both go through drain, which grows the caller's vector, and the
// destructor frees it. A null _soxr marks 16 kHz input: push then copies and finish adds nothing.
Resampler::Resampler(double inputRateHz)
{
    if (!acceptsRate(inputRateHz))
        throw std::invalid_argument("unsupported sample rate: " + std::to_string(std::lround(inputRateHz)) + " Hz");
    // Output samples per input sample: 8000 Hz gives 2, so 100 inputs get a room of 1224 in drain.
    _ratio = kOutputRateHz / inputRateHz;
    if (inputRateHz == kOutputRateHz) return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    _soxr = soxr_create(inputRateHz, kOutputRateHz, 1, &error, &io, &quality, nullptr);
    if (error || !_soxr) throw std::runtime_error(std::string("resampler: ") + (error ? error : "cannot start"));
}

Resampler::~Resampler()
{
    if (_soxr) soxr_delete(_soxr);
}

void Resampler::push(std::span<const float> in, std::vector<float> &out)
{
    if (!_soxr) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    // An empty span may have a null data(), which drain would take as the flush.
    if (!in.empty()) drain(in.data(), in.size(), out);
}

void Resampler::finish(std::vector<float> &out)
{
    if (_soxr) drain(nullptr, 0, out);
}

// A null `in` flushes. soxr may hold input back, so output is taken until the input is used and
// (when flushing) no more comes.
void Resampler::drain(const float *in, std::size_t length, std::vector<float> &out)
{
    std::size_t used = 0;
    for (;;) {
        // The extra 1024 keeps room above zero while flushing, so made == 0 means the end, not a
        // lack of space.
        const std::size_t room = static_cast<std::size_t>(std::ceil((length - used) * _ratio)) + 1024;
        const std::size_t before = out.size();
        out.resize(before + room);
        std::size_t taken = 0, made = 0;
        const soxr_error_t error =
            soxr_process(_soxr, in ? in + used : nullptr, length - used, &taken, out.data() + before, room, &made);
        // Trimmed before the error check, so a throw leaves no zero filler in out.
        out.resize(before + made);
        if (error) throw std::runtime_error(std::string("resampler: ") + error);
        used += taken;
        // A completely filled room may mean more output is waiting, so the loop goes round again
        // even with all input used.
        if (in ? (used >= length && made < room) : made == 0) return;
    }
}

std::vector<float> resampleTo16k(std::span<const float> samples, double inputRateHz)
{
    Resampler resampler(inputRateHz);
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(std::ceil(samples.size() * Resampler::kOutputRateHz / inputRateHz)) + 16);
    resampler.push(samples, out);
    resampler.finish(out);
    return out;
}
