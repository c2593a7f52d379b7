// SPDX-License-Identifier: MIT
#include "services/speaker/speaker_gate_service.h"

#include "services/wellness/extractors/canonical_audio_pipeline.h"

#include "utils/files/clip_stream.h"
#include "utils/audio/pcm_wav.h"
#include "utils/files/clip_location.h"
#include "utils/files/atomic_file.h"
#include "utils/async/compute_lane.h"
#include "utils/text/json.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
// The model's input and output lists.
std::vector<TensorInput> wavInput(std::vector<float> samples)
{
    // The length is taken before the samples are moved into the tensor. The shape is one row of n
    // samples, so a 2.5-s window gives {1, 40000}.
    const auto n = static_cast<int64_t>(samples.size());
    std::vector<TensorInput> inputs;
    inputs.push_back({"wav", {1, n}, std::move(samples)});
    return inputs;
}

std::vector<std::string> embOutput()
{
    // The same name is looked up in the outputs by _embedProcessed; the two must change together.
    return {"emb"};
}

QString voiceprintPath()
{
    return AppPaths::appSupportFile(QLatin1String(SpeakerGateService::kVoiceprintFileName));
}

QString markerPath()
{
    return AppPaths::appSupportFile(QLatin1String(SpeakerGateService::kCanonicalMarkerFileName));
}

// The clip streamed into the canonical chain's own 16-bit form, its first 45 minutes at most:
// a long clip is never held whole as file bytes or floats. None when it does not decode.
std::shared_ptr<const QuantisedSamples> readClipSamples(const QString &path)
{
    auto samples = std::make_shared<QuantisedSamples>();
    std::string whyNot;
    // The reason for a failed decode is dropped here; callers see only the null result and skip
    // the clip.
    if (!streamClipFile(path, [&samples](std::span<const float> block) { samples->append(block); }, whyNot)) return nullptr;
    return samples;
}
} // namespace

SpeakerGateService::CanonicalProcess SpeakerGateService::identityProcess()
{
    return [](std::span<const float> samples) { return std::vector<float>(samples.begin(), samples.end()); };
}

ModelAsset SpeakerGateService::defaultAsset()
{
    // Run once a 2.5-s window: opened as it is, not rewritten.
    return ModelAsset{ModelAsset::shippedPath(QLatin1String(kModelFileName)), QLatin1String(kModelFileName), false};
}

const std::shared_ptr<SpeakerGateService> &SpeakerGateService::instance()
{
    // The app's gate embeds through the one canonical chain, like the live engine and affect.
    return ServiceInstance<SpeakerGateService>::shared([] {
        return std::make_shared<SpeakerGateService>(
            defaultAsset(), [](std::span<const float> samples) { return CanonicalAudioPipeline::process(samples); });
    });
}

SpeakerGateService::SpeakerGateService(ModelAsset asset, CanonicalProcess canonical)
    : _model(std::move(asset)), _canonical(std::move(canonical))
{
}

SpeakerGateService::SpeakerGateService(LazyModel::Opener opener, CanonicalProcess canonical)
    : _model(std::move(opener)), _canonical(std::move(canonical))
{
}

// Coroutines hold their own copy of this shared flag. After a wait they test it before touching a
// member, since the gate may be gone by then.
SpeakerGateService::~SpeakerGateService()
{
    *_alive = false;
}

// ---- voiceprint file ----

QCoro::Task<> SpeakerGateService::init()
{
    // The body has no suspension of its own, so reading the file and setting the voiceprint happen
    // in one step. Enrolment and adoption await init before they replace the voiceprint.
    std::function<QCoro::Task<>()> load = [this]() -> QCoro::Task<> {
        _loadEnrollment();
        co_return;
    };
    co_await _loadRequest.run(std::move(load));
}

void SpeakerGateService::_loadEnrollment()
{
    // Anything but an array of exactly 192 numbers is ignored: the gate then runs unenrolled.
    QFile file(voiceprintPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    const std::optional<Json> json = parseJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!json || !json->is_array() || json->size() != static_cast<size_t>(kEmbeddingSize)) return;
    std::vector<double> values;
    values.reserve(kEmbeddingSize);
    for (const Json &v : *json) {
        // A single entry that is not a number rejects the whole file. The values are collected in
        // a local vector, so a bad file leaves the current voiceprint untouched.
        if (!v.is_number()) return;
        values.push_back(v.get<double>());
    }
    _voiceprint = std::move(values);
}

// Needs a voiceprint to be set, as the optional is dereferenced unchecked; both callers assign it
// just before.
void SpeakerGateService::_writeVoiceprint() const
{
    Json array = Json::array();
    for (double v : *_voiceprint) array.push_back(v);
    writeFileAtomically(voiceprintPath(), QByteArray::fromStdString(array.dump()));
}

// ---- model ----

QCoro::Task<std::shared_ptr<InferenceSession>> SpeakerGateService::_ensureSession()
{
    if (_openError) std::rethrow_exception(_openError);
    // Noted before the wait to recognise a stale failure: if opening began at generation 4 and an
    // unload made it 5 meanwhile, the error is not kept and the next use may open the model again.
    const quint64 generation = _openGeneration;
    auto alive = _alive;
    try {
        co_return co_await _model.session();
    } catch (...) {
        // Kept until unload, so every later use fails the same way (an unload meanwhile wins).
        if (*alive && generation == _openGeneration && !_openError) _openError = std::current_exception();
        throw;
    }
}

// Without a voiceprint there is nothing to compare with, so the model is not opened. Call init
// first. An opening error reaches the caller.
QCoro::Task<> SpeakerGateService::warmUp()
{
    if (!_voiceprint) co_return;
    co_await _ensureSession();
}

// Runs the model once over the whole input, which must already be canonical. The result has unit
// length, which lets _cosine be a plain dot product.
QCoro::Task<std::vector<double>> SpeakerGateService::_embedProcessed(std::vector<float> samples)
{
    // This reference keeps the session object alive through the run, even if unload drops the
    // model's own meanwhile.
    std::shared_ptr<InferenceSession> session = co_await _ensureSession();
    // The session's run owns the input and its output tensors; both are freed on every path.
    std::vector<TensorInput> inputs = wavInput(std::move(samples));
    const TensorOutputs outputs = co_await session->run(std::move(inputs), embOutput());
    const auto emb = outputs.find("emb");
    if (emb == outputs.end()) throw std::logic_error("ECAPA output \"emb\" missing");
    co_return _l2(std::vector<double>(emb->second.values.begin(), emb->second.values.end()));
}

QCoro::Task<std::vector<double>> SpeakerGateService::embed(std::span<const float> samples)
{
    // Copied before the first suspension: the caller's buffer is not read later or off the loop.
    co_return co_await embed(SampleSource::owning(std::vector<float>(samples.begin(), samples.end())));
}

QCoro::Task<std::vector<double>> SpeakerGateService::embed(SampleSource raw)
{
    co_return co_await _embedChunks(std::move(raw), _canonical);
}

// For samples that have already been through the canonical chain. Input that fits one chunk goes
// straight to the model, without the trip over the compute lane.
QCoro::Task<std::vector<double>> SpeakerGateService::_embedProcessedChunked(std::vector<float> samples)
{
    if (chunkBounds(static_cast<std::int64_t>(samples.size()), _chunkSamples).size() == 1)
        co_return co_await _embedProcessed(std::move(samples));
    // The null process keeps the canonical chain from being applied a second time.
    co_return co_await _embedChunks(SampleSource::owning(std::move(samples)), nullptr);
}

// Embeds input of any length one chunk after another and joins the results as a weighted mean,
// each chunk counting by its audible frames. With 300 and 100 audible frames, the first embedding
// makes up three quarters of the sum. The next chunk is read only after the previous one is
// embedded, which bounds the float memory in use.
QCoro::Task<std::vector<double>> SpeakerGateService::_embedChunks(SampleSource input, CanonicalProcess canonical)
{
    struct Piece {
        std::vector<float> samples;
        std::int64_t speechFrames = 0;
    };
    const auto bounds = chunkBounds(input.size, _chunkSamples);
    auto alive = _alive;
    std::vector<double> bySpeech, byLength;
    double speechTotal = 0.0;
    for (const auto &range : bounds) {
        // The job captures copies and no member of the gate, so it can finish on the compute lane
        // even if the gate is destroyed. Frames are counted only when there are several chunks, as
        // a single one needs no weight.
        auto job = [input, canonical, range, weigh = bounds.size() > 1]() {
            Piece piece{input.read(range.first, range.second)};
            if (canonical) {
                std::vector<float> processed = canonical(piece.samples);
                // If the chain returns nothing, the piece goes on unprocessed instead of as an
                // empty tensor.
                if (!processed.empty()) piece.samples = std::move(processed);
            }
            if (weigh) piece.speechFrames = audibleFrameCount(piece.samples);
            return piece;
        };
        Piece piece = co_await ComputeLane::instance().run(std::move(job));
        // Must come before _embedProcessed, which uses the model member.
        if (!*alive) throw std::runtime_error("speaker gate destroyed while embedding");
        // Both weights are read here because the samples are moved away in the model call below.
        // The length is that of the processed piece.
        const auto length = static_cast<double>(piece.samples.size());
        const auto speech = static_cast<double>(piece.speechFrames);
        std::vector<double> embedding = co_await _embedProcessed(std::move(piece.samples));
        // A single embedding already has unit length and needs no averaging.
        if (bounds.size() == 1) co_return embedding;
        if (!*alive) throw std::runtime_error("speaker gate destroyed while embedding");
        // The first chunk sizes both sums; new places start at zero.
        bySpeech.resize(std::max(bySpeech.size(), embedding.size()), 0.0);
        byLength.resize(bySpeech.size(), 0.0);
        for (size_t k = 0; k < embedding.size(); ++k) {
            bySpeech[k] += speech * embedding[k];
            byLength[k] += length * embedding[k];
        }
        speechTotal += speech;
    }
    // If no chunk had an audible frame, the speech-weighted sum is all zeros, so the
    // length-weighted one is used: chunks of 480000 and 160000 samples then count 3 to 1. Neither
    // sum is divided by its total weight, because _l2 removes the scale.
    co_return _l2(speechTotal > 0.0 ? std::move(bySpeech) : std::move(byLength));
}

// Gives none when there is no voiceprint or the gate is destroyed during the wait; model errors
// propagate. The span is copied before the first suspension, so the caller's buffer is not needed
// afterwards.
QCoro::Task<std::optional<double>> SpeakerGateService::similarityProcessed(std::span<const float> samples)
{
    if (!_voiceprint) co_return std::nullopt;
    auto alive = _alive;
    const std::vector<double> embedding = co_await _embedProcessedChunked(std::vector<float>(samples.begin(), samples.end()));
    if (!*alive) co_return std::nullopt;
    // Re-read after the wait: an adoption meanwhile replaces the voiceprint, never clears it.
    co_return _cosine(*_voiceprint, embedding);
}

// The generation is raised before the wait, so an opening that fails during the unload cannot
// store its error. Clearing the kept error lets the next use try again. The voiceprint stays.
QCoro::Task<> SpeakerGateService::unload()
{
    ++_openGeneration;
    _openError = nullptr;
    co_await _model.unload();
}

// ---- enrolment ----

QCoro::Task<std::optional<std::vector<double>>> SpeakerGateService::_embedClip(QString storedPath)
{
    try {
        const std::optional<QString> local = co_await resolveLocalClipPath(storedPath);
        if (!local) co_return std::nullopt;
        // Decoding and the canonical chain are pure work over the file: on the compute lane.
        // An empty result marks a clip without audible speech.
        struct Read {
            std::shared_ptr<const QuantisedSamples> samples;
            bool audible = false;
        };
        // A clip that does not decode or is too short comes back without samples; a quiet one
        // keeps its samples with audible false, so that only the latter is logged.
        auto job = [path = *local]() -> Read {
            Read read{readClipSamples(path)};
            if (!read.samples || read.samples->size() < kMinClipSamples) return Read{};
            // A minute at a time (whole 30-ms frames), so the check holds no second copy.
            constexpr std::int64_t kStep = 60 * 16000;
            std::int64_t loud = 0;
            // Stops as soon as enough audible frames are found. A 90-s clip is read as samples 0
            // to 960000, then 960000 to 1440000, the second part only if the first did not
            // suffice.
            for (std::int64_t at = 0; at < read.samples->size() && loud < kMinAudibleFrames; at += kStep)
                loud += audibleFrameCount(read.samples->read(at, std::min(at + kStep, read.samples->size())));
            read.audible = loud >= kMinAudibleFrames;
            return read;
        };
        auto alive = _alive;
        const Read read = co_await ComputeLane::instance().run(std::move(job));
        if (!*alive || !read.samples) co_return std::nullopt;
        if (!read.audible) {
            // Silence still embeds to some vector; enrolled, it would replace a good voiceprint.
            logInfo("🎙️", "speaker", QStringLiteral("clip skipped for enrolment, no speech in it: %1").arg(*local));
            co_return std::nullopt;
        }
        // The canonical chain and the model run one bounded chunk at a time.
        co_return co_await _embedChunks(QuantisedSamples::source(read.samples), _canonical);
    } catch (const std::exception &) {
        // Unreadable, undecodable or unembeddable clips are skipped.
        co_return std::nullopt;
    }
}

// Embeds the clips in the order given, drops those that disagree with the rest and stores the mean
// of the others. Each false return comes before the assignment, so a failed enrolment leaves the
// previous voiceprint and its file in place.
QCoro::Task<bool> SpeakerGateService::enrollFromClips(QStringList paths, EnrollOptions options)
{
    auto alive = _alive;
    co_await init();
    if (!*alive) co_return false;
    std::vector<std::vector<double>> embeddings;
    for (const QString &path : paths) {
        std::optional<std::vector<double>> embedding = co_await _embedClip(path);
        if (!*alive) co_return false;  // the gate was destroyed meanwhile: nothing to write to
        if (!embedding) continue;
        embeddings.push_back(std::move(*embedding));
        // The limit counts embedded clips, not paths: a skipped clip is made up for by the next
        // path.
        if (options.maxClips && static_cast<int>(embeddings.size()) >= *options.maxClips) break;
    }
    const int k = static_cast<int>(embeddings.size());
    if (k < options.minClips) co_return false;
    // Two clips have the same agreement with each other, so neither can be singled out; selection
    // starts at three.
    const std::vector<std::vector<double>> kept = k >= 3 ? _selectAgreeingEmbeddings(embeddings) : embeddings;
    const int keptCount = static_cast<int>(kept.size());
    // The minimum applies again after the selection: with minClips 3, losing one of three clips
    // fails. The last test covers a minimum of zero with no clips, as _meanVoiceprint reads the
    // first element.
    if (keptCount < options.minClips || (k >= 3 && keptCount < 2) || keptCount == 0) co_return false;
    _voiceprint = _meanVoiceprint(kept);
    _writeVoiceprint();
    co_return true;
}

// An existing marker file answers true without reading a clip; its content is not examined.
QCoro::Task<bool> SpeakerGateService::migrateEnrollmentFromClips(QStringList paths)
{
    if (QFileInfo::exists(markerPath())) co_return true;
    if (paths.isEmpty()) co_return false;
    EnrollOptions options;
    // With both limits at 3, embedding stops at the third usable clip and all three must agree.
    // Otherwise no marker is written and a later call tries again.
    options.minClips = 3;
    options.maxClips = 3;
    auto alive = _alive;
    const bool enrolled = co_await enrollFromClips(std::move(paths), options);
    if (!*alive) co_return false;
    if (enrolled) writeFileAtomically(markerPath(), QByteArrayLiteral("done"));
    co_return enrolled;
}

QCoro::Task<> SpeakerGateService::markCanonicalEnrollmentCurrent()
{
    writeFileAtomically(markerPath(), QByteArrayLiteral("done"));
    co_return;
}

// The values are stored as given, without normalising, so similarity is a true cosine only if the
// caller passes a unit vector. A wrong size is refused before anything is loaded or changed.
QCoro::Task<bool> SpeakerGateService::adoptVoiceprint(std::vector<double> values)
{
    if (values.size() != static_cast<size_t>(kEmbeddingSize)) co_return false;
    auto alive = _alive;
    co_await init();
    if (!*alive) co_return false;
    _voiceprint = std::move(values);
    _writeVoiceprint();
    co_return true;
}

// ---- vector maths ----

std::vector<double> SpeakerGateService::_l2(std::vector<double> values)
{
    double squares = 0.0;
    for (double v : values) squares += v * v;
    const double length = std::sqrt(squares);
    // A zero vector is returned as it is, since dividing would give NaN. Otherwise (3, 4) has
    // length 5 and becomes (0.6, 0.8).
    if (length == 0.0) return values;
    for (double &v : values) v /= length;
    return values;
}

// Divides by no lengths, so it equals the cosine only for unit vectors such as those from _l2. If
// the sizes differ, the extra entries of the longer one are ignored.
double SpeakerGateService::_cosine(std::span<const double> a, std::span<const double> b)
{
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// Scores each embedding by its mean similarity to the others and keeps, in order, those near
// enough to the best. Needs at least two, because the mean divides by k - 1.
std::vector<std::vector<double>>
SpeakerGateService::_selectAgreeingEmbeddings(const std::vector<std::vector<double>> &embeddings)
{
    const size_t k = embeddings.size();
    std::vector<double> agreement(k, 0.0);
    for (size_t i = 0; i < k; ++i) {
        for (size_t j = 0; j < k; ++j)
            if (j != i) agreement[i] += _cosine(embeddings[i], embeddings[j]);
        // With similarities AB 0.8, AC 0.2 and BC 0.1, A scores 0.5, B 0.45 and C 0.15, so C
        // stands out.
        agreement[i] /= static_cast<double>(k - 1);
    }
    const double best = *std::max_element(agreement.begin(), agreement.end());
    // The share of the best adapts to how alike the clips are, while the floor holds regardless.
    // If even the best lies below the floor, nothing is kept and enrolment fails.
    const double threshold = std::max(kAgreementFloor, kAgreementShareOfBest * best);
    std::vector<std::vector<double>> kept;
    for (size_t i = 0; i < k; ++i)
        if (agreement[i] >= threshold) kept.push_back(embeddings[i]);
    return kept;
}

// The list must not be empty. Entries beyond the shortest embedding are left out.
std::vector<double> SpeakerGateService::_meanVoiceprint(const std::vector<std::vector<double>> &embeddings)
{
    size_t n = embeddings.front().size();
    for (const auto &e : embeddings) n = std::min(n, e.size());
    std::vector<double> mean(n, 0.0);
    for (const auto &e : embeddings)
        for (size_t i = 0; i < n; ++i) mean[i] += e[i];
    for (double &v : mean) v /= static_cast<double>(embeddings.size());
    // Averaging unit vectors shortens them: (1, 0) and (0, 1) give (0.5, 0.5), of length 0.707.
    // Scaling back to length 1 keeps _cosine valid.
    return _l2(std::move(mean));
}
