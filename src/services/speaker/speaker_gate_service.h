// SPDX-License-Identifier: MIT
// The speaker gate: the owner's voiceprint (a unit vector of 192 values, learnt from stored
// check-in clips or adopted from the cloud) and the similarity of live audio to it.
//
// Model contract ("ecapa_fp16.onnx"): input "wav" float32 [1, N] of canonical 16-kHz mono audio
// in -1..1, any N; output "emb", whose flattened values are the embedding. Embeddings are
// normalised here, so a similarity is a dot product on the cosine scale (0.3 = the owner's,
// as the live engine reads it).
//
// Files in application support: "speaker_enroll.json" (the voiceprint as a JSON array of 192
// numbers, replaced whole), "speaker_enroll_canonical_v1" (holds "done": the
// voiceprint was made from canonical audio) and the model copy "ecapa_fp16.onnx" (refreshed
// whenever it differs from the shipped asset).
//
// Long input runs in chunks (`chunkBounds`: about 2 minutes each, anything up to 3 minutes is
// one run, exactly as before): raw input gets the canonical chain chunk by chunk, and the
// embedding is the mean of the unit chunk embeddings weighted by each chunk's speech length
// (`audibleFrameCount`; by length when none holds audible speech), normalised again.
//
// A failed session open is kept: every later use raises the same error until `unload`.
// Loop-affine; clip decoding, the canonical preprocessing and inference run on the compute
// lane. A coroutine that outlives the gate writes nothing and answers none (or false).
#pragma once

#include "services/audio/sample_source.h"
#include "services/onnx/lazy_model.h"
#include "utils/async/async.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct EnrollOptions {
    std::optional<int> maxClips;  // stop reading clips once this many embeddings were made
    int minClips = 1;             // least number of embeddings (before and after agreement)
};

class SpeakerGateService
{
public:
    static constexpr int kEmbeddingSize = 192;
    static constexpr int kMinClipSamples = 24000;     // 1.5 s at 16 kHz
    static constexpr double kAgreementFloor = 0.3;    // the live gate's threshold
    static constexpr double kAgreementShareOfBest = 0.5;
    static constexpr const char *kVoiceprintFileName = "speaker_enroll.json";
    static constexpr const char *kCanonicalMarkerFileName = "speaker_enroll_canonical_v1";
    static constexpr const char *kModelFileName = "ecapa_fp16.onnx";
    static constexpr std::int64_t kChunkSamples = 120 * 16000;

    // The canonical preprocessing chain: raw 16-kHz samples in, canonical samples out (empty
    // when the input is too short to process). Runs on the compute lane, so it must be pure.
    using CanonicalProcess = std::function<std::vector<float>(std::span<const float>)>;
    // Returns its input unchanged.
    static CanonicalProcess identityProcess();

    static const std::shared_ptr<SpeakerGateService> &instance();
    static ModelAsset defaultAsset();

    explicit SpeakerGateService(ModelAsset asset = defaultAsset(), CanonicalProcess canonical = identityProcess());
    explicit SpeakerGateService(LazyModel::Opener opener, CanonicalProcess canonical = identityProcess());
    ~SpeakerGateService();
    SpeakerGateService(const SpeakerGateService &) = delete;
    SpeakerGateService &operator=(const SpeakerGateService &) = delete;

    // Loads the stored voiceprint; every call shares the first call's request, kept for good.
    QCoro::Task<> init();
    bool isEnrolled() const { return _voiceprint.has_value(); }
    std::optional<std::vector<double>> voiceprint() const { return _voiceprint; }

    // Opens the model session when a voiceprint is present; otherwise does nothing.
    QCoro::Task<> warmUp();
    // Unit embedding of raw samples in -1..1 at 16 kHz; the canonical chain is applied here
    // (the raw samples are embedded when it yields nothing). Errors propagate.
    QCoro::Task<std::vector<double>> embed(std::span<const float> samples);
    // The same over raw samples read one chunk at a time on the compute lane (a long input is
    // never held whole as floats).
    QCoro::Task<std::vector<double>> embed(SampleSource raw);
    // Dot product of the voiceprint and the embedding of already canonical samples; none at
    // once, without touching the model, when no voiceprint is present.
    QCoro::Task<std::optional<double>> similarityProcessed(std::span<const float> samples);

    // Enrols from stored clip paths in order (unusable clips — unreadable, under 1.5 s, or
    // without half a second above −50 dBFS — are skipped) and writes the
    // voiceprint. False when too few clips are usable or agree; the old voiceprint then stays.
    // A write error propagates.
    QCoro::Task<bool> enrollFromClips(QStringList paths, EnrollOptions options = {});
    // One-time re-enrolment from the first 3 usable clips, all of which must agree; writes
    // the canonical marker on success. True at once when the marker exists.
    QCoro::Task<bool> migrateEnrollmentFromClips(QStringList paths);
    QCoro::Task<> markCanonicalEnrollmentCurrent();
    // Stores exactly 192 values as given (not normalised); false and no change otherwise.
    QCoro::Task<bool> adoptVoiceprint(std::vector<double> values);

    // Drops the voiceprint held in memory (after the account wipe removed its file); the next
    // init() reads the file again.
    void forgetVoiceprint()
    {
        _voiceprint.reset();
        _loadRequest.reset();
    }

    // Closes the model session and forgets a failed open. The voiceprint stays.
    QCoro::Task<> unload();
    bool isOpen() const { return _model.isOpen(); }

    // Chunk length for long input (tests, measurements); kChunkSamples by default.
    void setChunkSamples(std::int64_t samples) { _chunkSamples = samples; }

private:
    void _loadEnrollment();
    void _writeVoiceprint() const;
    QCoro::Task<std::shared_ptr<InferenceSession>> _ensureSession();
    QCoro::Task<std::vector<double>> _embedProcessed(std::vector<float> samples);
    // Canonical samples: one run when short, else chunks.
    QCoro::Task<std::vector<double>> _embedProcessedChunked(std::vector<float> samples);
    // Chunks of `input` (through `canonical` when given), embedded and combined.
    QCoro::Task<std::vector<double>> _embedChunks(SampleSource input, CanonicalProcess canonical);
    QCoro::Task<std::optional<std::vector<double>>> _embedClip(QString storedPath);

    // A clip needs about 0.5 s of 30-ms frames above −50 dBFS (`audibleFrameCount`): a clip of
    // silence has no voice to learn.
    static constexpr std::int64_t kMinAudibleFrames = 17;
    static std::vector<double> _l2(std::vector<double> values);
    static double _cosine(std::span<const double> a, std::span<const double> b);
    static std::vector<std::vector<double>> _selectAgreeingEmbeddings(const std::vector<std::vector<double>> &embeddings);
    static std::vector<double> _meanVoiceprint(const std::vector<std::vector<double>> &embeddings);

    LazyModel _model;
    CanonicalProcess _canonical;
    SharedRequest<void> _loadRequest{true};
    std::exception_ptr _openError;  // a failed open, rethrown until unload
    quint64 _openGeneration = 0;
    std::optional<std::vector<double>> _voiceprint;
    std::int64_t _chunkSamples = kChunkSamples;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
