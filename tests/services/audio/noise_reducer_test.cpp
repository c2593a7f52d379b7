// SPDX-License-Identifier: MIT
#include "services/audio/noise_reducer.h"

#include "services/audio/fft.h"
#include "services/audio/fft_internal.h"
#include "services/audio/noise_reducer_internal.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <unistd.h>

namespace {

// The algorithm written out over whole-clip arrays, step by step with the trigonometric phase:
// the form the streaming reducer must reproduce.
std::vector<double> referenceProcess(const std::vector<double> &x)
{
    // Frames of 400 samples start every 160 samples, so neighbours overlap by 240. At 16 kHz that
    // is 25 ms every 10 ms. Each frame is transformed at 512 points, which gives 257 distinct
    // bins.
    const size_t n = x.size(), len = 400, hop = 160, bins = 257;
    // alpha is about 0.819, so the smoothed power keeps roughly 82% of its old value and takes 18%
    // from the new frame.
    const double alpha = std::exp(-0.2), inf = std::numeric_limits<double>::infinity();
    Fft fft(512);
    std::vector<double> w(len);
    // Dividing by 399 makes the window symmetric, with both end points at zero. The very first
    // sample is covered only by such a zero weight, so its output is 0.
    for (size_t k = 0; k < len; ++k) w[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / 399.0);
    std::vector<double> y(n, 0.0), s(n, 0.0), P(bins), M(bins, inf), A(bins), phi(bins);
    std::deque<std::vector<double>> minima;
    int c = 0;
    // Only whole frames count: 559 samples give (559 - 400) / 160 + 1 = 1 frame, and 560 give 2.
    // The guard stops the unsigned subtraction from wrapping. Inputs below 400 samples come back
    // as zeros here, while denoise returns them unchanged, so this reference fits only longer
    // input.
    const size_t frames = n < len ? 0 : (n - len) / hop + 1;
    for (size_t j = 0; j < frames; ++j) {
        std::vector<double> re(512, 0.0), im(512, 0.0);
        for (size_t k = 0; k < len; ++k) re[k] = x[hop * j + k] * w[k];
        fft.transform(re, im);
        for (size_t b = 0; b < bins; ++b) {
            A[b] = std::sqrt(re[b] * re[b] + im[b] * im[b]);
            phi[b] = std::atan2(im[b], re[b]);
            const double p = A[b] * A[b];
            // The first frame seeds the average directly. Smoothing up from zero would make the
            // early power too small, and the minimum tracker would hold on to that false low.
            P[b] = j == 0 ? p : alpha * P[b] + (1 - alpha) * p;
            if (P[b] < M[b]) M[b] = P[b];
        }
        ++c;
        std::vector<double> noise(bins);
        for (size_t b = 0; b < bins; ++b) {
            double m = M[b];
            // The noise floor of a bin is the lowest smoothed power over the current block and up
            // to ten finished ones. Once the history is full that spans 101 to 110 frames, a
            // little over one second at 16 kHz.
            for (const auto &old : minima) m = std::min(m, old[b]);
            // Digital silence gives a minimum of 0, and a NaN also fails m > 0. Both are replaced
            // by a tiny positive power so the square root below stays finite.
            if (std::isinf(m) || std::isnan(m) || !(m > 0)) m = 1e-10;
            // A minimum lies at or below the average power, so it is raised by 1.5 before the
            // square root turns it into an amplitude. A minimum of 100 gives about 12.2.
            noise[b] = std::sqrt(1.5 * m);
        }
        // A block closes after ten frames, once this frame's estimate is done. Pushing earlier
        // could drop the oldest block one frame too soon, and clearing M earlier would hide the
        // current minimum from the estimate.
        if (c == 10) {
            minima.push_back(M);
            if (minima.size() > 10) minima.pop_front();
            M.assign(bins, inf);
            c = 0;
        }
        for (size_t b = 0; b < bins; ++b) {
            double a = A[b] - 1.2 * noise[b];
            // Keeps at least 8% of the original magnitude, so the subtraction cannot go negative
            // or cut a bin to nothing. With A = 100, noise 50 leaves 100 - 60 = 40, while noise 90
            // would give -8 and is raised to 8.
            if (a < 0.08 * A[b]) a = 0.08 * A[b];
            re[b] = a * std::cos(phi[b]);
            im[b] = a * std::sin(phi[b]);
        }
        // Rebuilds the upper half as the conjugate mirror so that the inverse is real up to
        // rounding. Bins 0 and 256 have no partner, which is why the loop covers 1 to 255.
        for (size_t b = 1; b <= 255; ++b) {
            re[512 - b] = re[b];
            im[512 - b] = -im[b];
        }
        fft.inverse(re, im);
        for (size_t k = 0; k < len; ++k) {
            // The window is applied a second time on the way out, so each sample has been weighted
            // by w squared in total. s collects the same weights for the division at the end.
            y[hop * j + k] += re[k] * w[k];
            s[hop * j + k] += w[k] * w[k];
        }
    }
    // Dividing by the summed weights makes the overlapping frames add up to unit gain. Where the
    // sum is practically zero, as in a tail that no frame reaches, the output is 0 and not a huge
    // quotient.
    for (size_t i = 0; i < n; ++i) y[i] = s[i] > 1e-10 ? y[i] / s[i] : 0.0;
    return y;
}

// Cuts the samples into frames of frameLength, with a shorter last one when they do not divide
// evenly. Empty input gives no frames, and frameLength must be above zero or the loop would not
// advance.
std::vector<std::vector<int16_t>> toFrames(const std::vector<int16_t> &samples, size_t frameLength)
{
    std::vector<std::vector<int16_t>> frames;
    for (size_t i = 0; i < samples.size(); i += frameLength) {
        frames.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.begin() + static_cast<std::ptrdiff_t>(std::min(i + frameLength, samples.size())));
    }
    return frames;
}

// Compares against the reference at two levels: the engine's doubles first, which shows a numeric
// drift that rounding could mask, then the 16-bit output of the public denoise call. Samples must
// number at least 400.
void expectMatchesReference(const std::vector<int16_t> &samples, size_t frameLength, const std::string &what)
{
    const std::vector<double> x(samples.begin(), samples.end());
    const std::vector<double> expected = referenceProcess(x);

    // The engine's doubles agree with the reference to rounding.
    noise_reducer_detail::SpectralSubtractor engine(NoiseReducerParams{});
    std::vector<double> streamed(x.size(), NAN);
    size_t nextRead = 0, nextWrite = 0;
    // The callbacks also check the streaming contract: indices must arrive in rising order from 0,
    // without gaps or repeats, for reads and for writes separately.
    engine.run(
        x.size(), [&](size_t i) { EXPECT_EQ(i, nextRead++); return x[i]; },
        [&](size_t i, double v) { EXPECT_EQ(i, nextWrite++); streamed[i] = v; });
    // std::max ignores a NaN passed as its second argument, so an unwritten sample would not show
    // up in maxDiff. Requiring the full write count first closes that gap.
    ASSERT_EQ(nextWrite, x.size()) << what;
    double maxDiff = 0;
    for (size_t i = 0; i < x.size(); ++i) maxDiff = std::max(maxDiff, std::abs(streamed[i] - expected[i]));
    EXPECT_LT(maxDiff, 1e-6) << what;

    // Sample for sample after rounding and clamping to 16 bits.
    const std::vector<std::vector<int16_t>> out = NoiseReducer().denoise(toFrames(samples, frameLength));
    size_t pos = 0, mismatches = 0;
    for (const auto &frame : out) {
        for (int16_t v : frame) {
            // Clamping has to come before the cast, because converting a double outside the 16-bit
            // range is undefined. An overshoot of 33000.4 therefore becomes 32767.
            const int16_t want = static_cast<int16_t>(std::clamp(std::round(expected[pos++]), -32768.0, 32767.0));
            mismatches += v != want;
        }
    }
    // The total number of samples must survive, however they were split into frames.
    EXPECT_EQ(pos, samples.size()) << what;
    EXPECT_EQ(mismatches, 0u) << what;
}

// A 220 Hz sine at 16 kHz plus Gaussian noise, rounded and clamped to 16 bits. An amplitude of 0
// gives pure hiss.
std::vector<int16_t> noisyTone(size_t n, double toneAmp, double noiseSd, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noiseSd);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double v = toneAmp * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0) + noise(rng);
        out[i] = static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
    }
    return out;
}

// Synthesizes text as 16 kHz mono samples through two command-line tools. Returns nullopt when a
// tool is missing or the command fails, and removes its temporary directory in both of the last
// two outcomes.
std::optional<std::vector<int16_t>> espeakSpeech(const std::string &text)
{
    if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) return std::nullopt;
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velsa_nr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "speech.wav").string(), raw = (dir / "speech.raw").string();
    // The text goes into a double-quoted shell word, so it must not contain quotes, dollar signs,
    // backticks or backslashes.
    const std::string cmd = "espeak-ng -w '" + wav + "' \"" + text + "\" && sox '" + wav + "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "'";
    std::optional<std::vector<int16_t>> out;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            // Joins two bytes, low byte first. Going through uint8_t matters where char is signed:
            // a low byte of 0x80 would otherwise widen to -128 and set all the high bits of the
            // result.
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
        }
        out = std::move(samples);
    }
    std::filesystem::remove_all(dir);
    return out;
}

} // namespace

TEST(NoiseReducerTest, Denoise_SpeechInNoise_MatchesWholeBufferFormSampleForSample)
{
    const std::optional<std::vector<int16_t>> speech = espeakSpeech("The quick brown fox jumps over the lazy dog while the evening light fades slowly.");
    if (!speech) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    // More than two seconds means at least 198 analysis frames, enough for the ten-block noise
    // history to fill and start dropping old blocks.
    ASSERT_GT(speech->size(), 16000u * 2);
    // Add a steady hiss so the subtraction has work to do.
    std::mt19937 rng(1);
    std::normal_distribution<double> hiss(0.0, 150.0);
    std::vector<int16_t> noisy(*speech);
    for (int16_t &v : noisy) v = static_cast<int16_t>(std::clamp(std::round(v + hiss(rng)), -32768.0, 32767.0));
    expectMatchesReference(noisy, 480, "espeak speech");
}

TEST(NoiseReducerTest, Denoise_SyntheticSignals_MatchWholeBufferForm)
{
    struct Case {
        const char *name;
        std::vector<int16_t> samples;
        size_t frameLength;
    };
    std::vector<int16_t> square(16000 * 2);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 32767 : -32768; // overshoots: clamped
    // The lengths sit on the frame boundaries: 400 is exactly one analysis frame, and 559 is the
    // longest input that still gives just one, leaving 159 samples uncovered. The 37 extra samples
    // in the long case leave a short last frame.
    const Case cases[] = {
        {"one analysis frame", noisyTone(400, 3000, 300, 1), 400},
        {"one sample past a frame", noisyTone(401, 3000, 300, 2), 480},
        {"tail no frame covers", noisyTone(559, 3000, 300, 3), 480},
        {"three seconds, ragged last frame", noisyTone(48000 + 37, 5000, 800, 4), 480},
        {"full-scale square", square, 480},
    };
    // Four lanes (where the CPU has AVX) and two, each against the reference.
    const bool cpuDefault = dsp_detail::wideLanes();
    for (const bool wide : {false, true}) {
        dsp_detail::setWideLanes(wide);
        // The label reads the setting back and does not trust the requested value: on a CPU
        // without AVX both passes run with two lanes and are named so.
        for (const Case &c : cases) expectMatchesReference(c.samples, c.frameLength, std::string(c.name) + (dsp_detail::wideLanes() ? ", four lanes" : ", two lanes"));
    }
    dsp_detail::setWideLanes(cpuDefault);
}

TEST(NoiseReducerTest, Denoise_ToneBurstsInHiss_RemovesHissKeepsBursts)
{
    // GIVEN 1 s of hiss, then 300-ms tone bursts with 300-ms gaps in the same hiss (a stationary
    // tone longer than the 1-s minimum window would itself count as noise)
    std::vector<int16_t> samples = noisyTone(16000 * 4, 0.0, 500, 5);
    std::vector<std::pair<size_t, size_t>> bursts;
    // At 16 kHz, 4800 samples are 300 ms, and a step of 9600 leaves an equal gap. Starting at
    // 16000 leaves one second of pure hiss in front, and five bursts fit into the four seconds.
    for (size_t start = 16000; start + 4800 <= samples.size(); start += 9600) {
        for (size_t i = 0; i < 4800; ++i) {
            const double v = samples[start + i] + 6000 * std::sin(2 * std::numbers::pi * (220.0 + static_cast<double>(start % 3) * 110) * static_cast<double>(i) / 16000.0);
            samples[start + i] = static_cast<int16_t>(std::lround(v));
        }
        // Only the middle of a burst is measured, from 50 ms after its start to 50 ms before its
        // end, because analysis frames at the edges mix tone and gap.
        bursts.emplace_back(start + 800, start + 4000);
    }
    // WHEN denoised
    const std::vector<std::vector<int16_t>> out = NoiseReducer().denoise(toFrames(samples, 480));
    std::vector<int16_t> flat;
    for (const auto &f : out) flat.insert(flat.end(), f.begin(), f.end());
    // Mean square over [from, to); to must be greater than from or the division is by zero.
    auto power = [](const std::vector<int16_t> &v, size_t from, size_t to) {
        double ss = 0;
        for (size_t i = from; i < to; ++i) ss += static_cast<double>(v[i]) * v[i];
        return ss / static_cast<double>(to - from);
    };
    // THEN the hiss-only stretch (once the estimate has settled) drops by over 6 dB and the bursts
    // keep their level
    EXPECT_LT(10 * std::log10(power(flat, 8000, 16000) / power(samples, 8000, 16000)), -6.0);
    // One decibel either way allows a power ratio of roughly 0.79 to 1.26.
    for (const auto &[from, to] : bursts) EXPECT_NEAR(10 * std::log10(power(flat, from, to) / power(samples, from, to)), 0.0, 1.0) << from;
}

TEST(NoiseReducerTest, Denoise_TooLittleAudio_ReturnsInputUnchanged)
{
    // The last case has 200 + 199 = 399 samples, one short of an analysis frame even when the
    // frames are joined. The middle one holds 480 samples, but its first frame is empty, and it is
    // expected back unchanged too.
    const std::vector<std::vector<int16_t>> cases[] = {
        {},
        {{}, std::vector<int16_t>(480, 5)},
        {std::vector<int16_t>(200, 100), std::vector<int16_t>(199, -100)},
    };
    for (const auto &frames : cases) {
        EXPECT_EQ(NoiseReducer().denoise(frames), frames);
        // denoiseInPlace overwrites its argument, so it gets a copy and frames stays available for
        // the comparison.
        std::vector<std::vector<int16_t>> inPlace = frames;
        NoiseReducer().denoiseInPlace(inPlace);
        EXPECT_EQ(inPlace, frames);
    }
}
