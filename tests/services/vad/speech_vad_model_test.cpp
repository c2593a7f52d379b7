// SPDX-License-Identifier: MIT
// The shipped Silero model end to end: adapted graph against the vendored original, and speech
// windows on generated audio (espeak-ng + sox; skipped when they are missing).
#include "services/onnx/ort_api.h"
#include "services/onnx/ort_session.h"
#include "services/vad/speech_vad_service.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace {
constexpr int kRate = 16000;

// Writes 16-bit samples low byte first. Clamping comes before scaling, so a loud sample saturates
// instead of wrapping: 1.5 becomes 1.0 and then 32767. 0.5 gives 16383.5, rounded to 16384
// (0x4000), stored as 00 40.
QByteArray toPcm16(const std::vector<float> &samples)
{
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(samples.size() * 2));
    for (float s : samples) {
        const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        bytes.append(static_cast<char>(v & 0xff));
        bytes.append(static_cast<char>((v >> 8) & 0xff));
    }
    return bytes;
}

// Feeds a recording in 4096-byte chunks, as the capture does, and returns its speech window.
std::optional<SpeechWindow> windowOf(const QByteArray &pcm)
{
    // A new model and service for each recording, so no state carries over from an earlier one.
    auto model = std::make_shared<SileroVad>();
    SpeechVadService service(model);
    // Throws instead of returning none, because none means "no speech": the silence and noise test
    // would otherwise pass with a model that never opened.
    if (!runTask(service.ensureReady())) throw std::runtime_error("VAD model did not open");
    service.startUtterance();
    // 4096 bytes are 2048 samples, or four whole 512-sample frames; mid() shortens the last chunk
    // by itself.
    for (qsizetype at = 0; at < pcm.size(); at += 4096) service.feed(pcm.mid(at, 4096));
    // The window is read only after the end has been awaited, when the last frames are scored. It
    // must also outlive dispose(), which runs before the read.
    runTask(service.endUtterance());
    service.dispose();
    return service.speechWindow();
}

// Speech rendered by espeak-ng at 16 kHz mono, as floats; none when the tools are missing.
std::optional<std::vector<float>> espeakSpeech(const QString &text)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav"), raw = dir.filePath("speech.raw");
    if (QProcess::execute("espeak-ng", {"-w", wav, text}) != 0) return std::nullopt;
    if (QProcess::execute("sox", {wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", raw}) != 0)
        return std::nullopt;
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::vector<float> out(static_cast<size_t>(bytes.size() / 2));
    for (size_t i = 0; i < out.size(); ++i) {
        // Through uint8_t because char may be signed: a low byte of 0x80 or more would be
        // sign-extended and overwrite the high byte. Bytes 00 80 give 0x8000, which is -32768 and
        // so -1.0.
        const auto lo = static_cast<uint8_t>(bytes[2 * i]), hi = static_cast<uint8_t>(bytes[2 * i + 1]);
        out[i] = static_cast<int16_t>(lo | (hi << 8)) / 32768.0f;
    }
    return out;
}

TEST(SpeechVadModel, Accept_AdaptedModel_MatchesOriginalAt16kHz)
{
    const std::string original = VELSA_TEST_FIXTURES_DIR "/../../vendor/vad-web/package/dist/silero_vad_legacy.onnx";
    if (!QFile::exists(QString::fromStdString(original))) GTEST_SKIP() << "vendored Silero model not present";
    auto adapted = OrtInferenceSession::open(ModelAsset::shippedPath("silero_vad.onnx"));

    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    Ort::Session reference(ortEnvironment(), original.c_str(), options);
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // Each model keeps its own state pair, h and c for the original, h2 and c2 for the adapted
    // one, and is fed its own outputs, so small differences may add up and are still held to 1e-5.
    // 128 values fill the shape 2 x 1 x 64.
    std::vector<float> h(128, 0.0f), c(128, 0.0f), h2 = h, c2 = c;
    for (int frame = 0; frame < 20; ++frame) {
        std::vector<float> x(512);
        // A 180 Hz tone over noise, with the tone off in every third frame starting at frame 0, so
        // both models see changes between sound and near silence. The sample index runs on across
        // frames, which keeps the phase continuous.
        for (int i = 0; i < 512; ++i)
            x[i] = 0.3f * std::sin(2.0f * 3.14159f * 180.0f * (frame * 512 + i) / kRate) * (frame % 3 != 0) + noise(rng);

        const TensorOutputs ours = adapted->runBlocking(
            {{"x", {1, 512}, x}, {"h", {2, 1, 64}, h2}, {"c", {2, 1, 64}, c2}}, {"prob", "new_h", "new_c"});

        int64_t sr = kRate;
        const std::vector<int64_t> xShape{1, 512}, stateShape{2, 1, 64};
        std::vector<Ort::Value> in;
        // These tensors wrap the vectors' memory without copying it, so x, sr, h and c must stay
        // alive and unchanged until Run returns; h and c are overwritten only afterwards.
        in.push_back(Ort::Value::CreateTensor<float>(memory, x.data(), x.size(), xShape.data(), 2));
        // A scalar: rank 0, no shape, one element. The adapted model takes no sample rate input.
        in.push_back(Ort::Value::CreateTensor<int64_t>(memory, &sr, 1, nullptr, 0));
        in.push_back(Ort::Value::CreateTensor<float>(memory, h.data(), h.size(), stateShape.data(), 3));
        in.push_back(Ort::Value::CreateTensor<float>(memory, c.data(), c.size(), stateShape.data(), 3));
        const char *inNames[] = {"input", "sr", "h", "c"};
        const char *outNames[] = {"output", "hn", "cn"};
        auto out = reference.Run(Ort::RunOptions{nullptr}, inNames, in.data(), 4, outNames, 3);

        EXPECT_NEAR(ours.at("prob").values.at(0), out[0].GetTensorData<float>()[0], 1e-5) << "frame " << frame;
        h.assign(out[1].GetTensorData<float>(), out[1].GetTensorData<float>() + 128);
        c.assign(out[2].GetTensorData<float>(), out[2].GetTensorData<float>() + 128);
        h2 = ours.at("new_h").values;
        c2 = ours.at("new_c").values;
        for (int i = 0; i < 128; ++i) ASSERT_NEAR(h2[i], h[i], 1e-5);
    }
}

TEST(SpeechVadModel, EndUtterance_SilenceSpeechSilence_WindowBracketsTheSpeech)
{
    TempAppDirs dirs;
    const auto speech = espeakSpeech("Today I feel calm and rested, and I slept well last night.");
    if (!speech) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    // 1 s silence, speech, 4 s silence.
    std::vector<float> clip(kRate, 0.0f);
    clip.insert(clip.end(), speech->begin(), speech->end());
    // Four seconds are 64000 samples, more than the 48000 of silence that close a segment, so the
    // segment can end by silence inside the clip.
    clip.resize(clip.size() + 4 * kRate, 0.0f);

    int64_t onset = -1, offset = -1;
    for (size_t i = 0; i < clip.size(); ++i)
        if (std::abs(clip[i]) > 0.02f) {
            if (onset < 0) onset = static_cast<int64_t>(i);
            // One past the last loud sample, so offset is an exclusive end like endSample.
            offset = static_cast<int64_t>(i) + 1;
        }
    // Still -1 if no sample passed 0.02, which would make the bounds below meaningless.
    ASSERT_GT(onset, 0);

    const auto window = windowOf(toPcm16(clip));
    ASSERT_TRUE(window.has_value());
    // Within one frame of the speech at the start, and no later than the trailing silence ends.
    EXPECT_LE(window->startSample, onset + 512);
    // 16000 - 1024 = 14976: the window may open at most two frames before the spoken part of the
    // clip begins.
    EXPECT_GE(window->startSample, kRate - 1024);
    EXPECT_GE(window->endSample, offset);
    // At most one second after the last loud sample, so the window may not take in the whole
    // trailing silence.
    EXPECT_LE(window->endSample, offset + kRate);
}

TEST(SpeechVadModel, EndUtterance_SilenceOrWhiteNoise_NoWindow)
{
    TempAppDirs dirs;
    const std::vector<float> silence(5 * kRate, 0.0f);
    EXPECT_FALSE(windowOf(toPcm16(silence)).has_value());

    std::mt19937 rng(11);
    // A deviation of 0.1 is well above the 0.02 counted as sound in the test above, so loudness
    // alone must not pass for speech.
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noise(5 * kRate);
    for (float &v : noise) v = gauss(rng);
    EXPECT_FALSE(windowOf(toPcm16(noise)).has_value());
}
} // namespace
