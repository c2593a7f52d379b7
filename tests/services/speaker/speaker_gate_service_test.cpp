// SPDX-License-Identifier: MIT
// The speaker gate over a scripted model session: enrolment and its agreement filter, the
// voiceprint file, adoption, similarity and session handling.
#include "services/speaker/speaker_gate_service.h"

#include "utils/audio/pcm_wav.h"
#include "services/onnx/fake_session.h"
#include "support/case_names.h"
#include "support/lane_blocker.h"
#include "support/test_env.h"
#include "utils/text/json.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

namespace {
// Taken from the service so that scripted vectors have the length the gate accepts. The tests for
// wrong lengths write 191 and 193 as literals around it.
constexpr int kDim = SpeakerGateService::kEmbeddingSize;
using Vec = std::vector<double>;

// Scales to length 1. The input must not be all zeros, since the division would then give NaN.
Vec unit(Vec v)
{
    double s = 0;
    for (double x : v) s += x * x;
    for (double &x : v) x /= std::sqrt(s);
    return v;
}

// Puts the given values first and fills up with zeros, without normalising: basis({3, 0, 4}) has
// length 5. Vectors that use different positions are orthogonal, which many tests rely on to tell
// clips apart.
Vec basis(std::initializer_list<double> head)
{
    Vec v(kDim, 0.0);
    std::copy(head.begin(), head.end(), v.begin());
    return v;
}

// Three unit vectors with the given pairwise dot products (Cholesky of their Gram matrix).
std::vector<Vec> givenUnitVectors(double d12, double d13, double d23)
{
    // For 0.8, 0.1, 0.1 the second vector is (0.8, 0.6) and the third about (0.1, 0.033, 0.994);
    // their product is 0.08 + 0.02 = 0.1. d12 must lie strictly between -1 and 1, or l22 is no
    // usable divisor.
    const double l21 = d12, l22 = std::sqrt(1 - d12 * d12);
    const double l31 = d13, l32 = (d23 - l31 * l21) / l22, l33 = std::sqrt(1 - l31 * l31 - l32 * l32);
    return {basis({1, 0, 0}), basis({l21, l22, 0}), basis({l31, l32, l33})};
}

// The expected voiceprint: the average of the kept embeddings, scaled back to length 1. The list
// must not be empty.
Vec mean(const std::vector<Vec> &vs)
{
    Vec m(kDim, 0.0);
    for (const Vec &v : vs)
        for (int i = 0; i < kDim; ++i) m[i] += v[i] / static_cast<double>(vs.size());
    return unit(m);
}

// Packs a vector as the model's "emb" output with a batch dimension of 1. Values narrow to float
// here, so results computed from them are compared with a tolerance.
TensorOutputs embOf(const Vec &v)
{
    TensorOutputs out;
    out["emb"] = {{1, static_cast<int64_t>(v.size())}, std::vector<float>(v.begin(), v.end())};
    return out;
}

// Clips carry their id in the first sample; the fake answers with that id's embedding.
int clipIdOf(const std::vector<TensorInput> &inputs)
{
    // A 16-bit sample with value id reaches the model as id / 32768, and this undoes the scaling.
    // It works only when no processing changes the first sample, so the fixture's gate is built
    // without a canonical chain.
    return static_cast<int>(std::lround(inputs.at(0).values.at(0) * 32768.0f));
}

// Each test scripts embeddings by clip id, writes clips or voiceprint files into temporary app
// folders, and builds a gate on the shared fake opener. Results are checked both in the gate's
// memory and in the files.
class SpeakerGate : public ::testing::Test
{
protected:
    TempAppDirs dirs;
    std::map<int, Vec> embeddings;
    FakeOpener fake{std::make_shared<FakeSession>([this](const std::vector<TensorInput> &inputs, int) {
        // The map is read at run time, so a test may fill it after the gate is built. An id
        // without a script makes at() throw.
        return embOf(embeddings.at(clipIdOf(inputs)));
    })};

    // Gates built in one test share the opener and the folders, so the open count adds up across
    // them, while a voiceprint can pass from one to the next only through its file.
    std::unique_ptr<SpeakerGateService> givenGate() { return std::make_unique<SpeakerGateService>(fake.opener()); }

    // The default is 2 s at level 300, about 0.009 of full scale, which enrolment accepts as
    // audible. The level isn't part of the file name, so two clips with the same id and length
    // overwrite each other.
    QString givenClip(int id, size_t samples = 32000, std::int16_t level = 300)
    {
        std::vector<std::int16_t> pcm(samples, level);
        // Overwrites only the first sample, so the id barely changes the clip's loudness.
        pcm[0] = static_cast<std::int16_t>(id);
        const auto wav = pcm16ToWav({reinterpret_cast<const std::uint8_t *>(pcm.data()), pcm.size() * 2});
        QDir().mkpath(dirs.documents() + "/recordings");
        const QString path = dirs.documents() + QStringLiteral("/recordings/clip_%1_%2.wav").arg(id).arg(samples);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char *>(wav.data()), static_cast<qint64>(wav.size()));
        return path;
    }

    QString voiceprintFile() const { return dirs.appSupport() + "/speaker_enroll.json"; }
    QString markerFile() const { return dirs.appSupport() + "/speaker_enroll_canonical_v1"; }

    // Creates the parent folder when needed and replaces earlier content, so a test can put a
    // voiceprint in place before any gate has run.
    void givenFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }

    // A missing file reads the same as an empty one, so tests that need the difference check
    // existence separately.
    QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Returns an empty vector when the file is missing or isn't an array; a comparison then fails
    // on length instead of crashing.
    Vec storedVoiceprint()
    {
        const auto json = parseJson(readFile(voiceprintFile()).toStdString());
        Vec v;
        if (json && json->is_array())
            for (const auto &x : *json) v.push_back(x.get<double>());
        return v;
    }

    // Writes the same plain array of numbers that the gate stores, for tests that start with a
    // voiceprint on disk.
    static QByteArray jsonArray(const Vec &v)
    {
        Json a = Json::array();
        for (double x : v) a.push_back(x);
        return QByteArray::fromStdString(a.dump());
    }
};

void expectNear(const Vec &actual, const Vec &expected, const char *what)
{
    // The length check must stop the helper, because the loop indexes both vectors. It ends only
    // this helper, not the calling test.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(actual[i], expected[i], 1e-6) << what << " at " << i;
}

// ---- enrolment ----

struct ClipSpec {
    int id;          // -1: a path with no file; -2: a file that is not audio
    // At 16 kHz; a clip below 24000 samples, 1.5 s, is not used.
    size_t samples;
};

// One enrolment scenario. Clip ids and keptIds both index vectors, so each id needs an entry
// there, except the negative ones.
struct EnrollCase {
    const char *name;
    std::vector<Vec> vectors;  // embedding of clip id i
    std::vector<ClipSpec> clips;
    EnrollOptions options;
    bool enrolled;
    std::vector<int> keptIds;  // the voiceprint is the normalised mean of these
    // Separates clips dropped before the model, such as short or unreadable ones, from clips
    // dropped afterwards for poor agreement.
    size_t runs;               // clips the model saw
};

VELSA_PRINT_CASE_NAME(EnrollCase)

std::vector<EnrollCase> enrollCases()
{
    // Clips 0 and 1 agree and clip 2 is the outlier: the mean agreements are (0.8 + 0.1) / 2 =
    // 0.45 for the first two and 0.1 for the third.
    const auto agree = givenUnitVectors(0.8, 0.1, 0.1);
    // Every mean agreement is 0.1, under the floor of 0.3, so no clip is kept.
    const auto apart = givenUnitVectors(0.1, 0.1, 0.1);
    const auto close = givenUnitVectors(0.9, 0.9, 0.9);
    std::vector<Vec> ten = close;
    // Clips 3 to 9 are orthogonal to the first three, so using even one of them would visibly turn
    // the voiceprint.
    for (int i = 3; i < 10; ++i) ten.push_back(basis({0, 0, 0, 1}));
    std::vector<ClipSpec> tenClips;
    for (int i = 0; i < 10; ++i) tenClips.push_back({i, 32000});
    return {
        // Two clips below three: no agreement filter, even though they barely agree.
        {"two clips, minClips 1", {apart[0], apart[1]}, {{0, 32000}, {1, 32000}}, {}, true, {0, 1}, 2},
        // Mean agreements 0.45, 0.45, 0.1; threshold max(0.3, 0.225).
        {"0.8 and 0.1", agree, {{0, 32000}, {1, 32000}, {2, 32000}}, {}, true, {0, 1}, 3},
        {"all 0.1", apart, {{0, 32000}, {1, 32000}, {2, 32000}}, {}, false, {}, 3},
        {"23999 samples skipped, 24000 used", {apart[0], apart[1]}, {{0, 23999}, {1, 24000}}, {}, true, {1}, 1},
        {"maxClips 3 of 10 paths", ten, tenClips, {.maxClips = 3}, true, {0, 1, 2}, 3},
        {"missing and undecodable clips skipped", {apart[0]}, {{-1, 0}, {-2, 0}, {0, 32000}}, {}, true, {0}, 1},
        {"minClips 3 with two usable clips", close, {{0, 32000}, {1, 32000}, {2, 100}}, {.minClips = 3}, false, {}, 2},
        // k = 3 and minClips 3: one outlier leaves two, fewer than minClips.
        {"minClips 3 with an outlier", agree, {{0, 32000}, {1, 32000}, {2, 32000}}, {.minClips = 3}, false, {}, 3},
        {"no paths", {}, {}, {}, false, {}, 0},
    };
}

class SpeakerGateEnrollCases : public SpeakerGate, public ::testing::WithParamInterface<EnrollCase>
{};

TEST_P(SpeakerGateEnrollCases, EnrollFromClips_Clips_VoiceprintFromAgreeingClips)
{
    // GIVEN clips whose embeddings are scripted
    const EnrollCase &c = GetParam();
    // The position in the case's list becomes the clip id that the fake looks up.
    for (size_t i = 0; i < c.vectors.size(); ++i) embeddings[static_cast<int>(i)] = c.vectors[i];
    QStringList paths;
    for (const ClipSpec &clip : c.clips) {
        if (clip.id == -1) paths << dirs.documents() + "/recordings/missing.wav";
        else if (clip.id == -2) {
            // The file exists but can't be decoded, which is a different path from the missing
            // file above. Neither may end the enrolment.
            givenFile(dirs.documents() + "/recordings/garbage.wav", "not audio at all");
            paths << dirs.documents() + "/recordings/garbage.wav";
        } else paths << givenClip(clip.id, clip.samples);
    }
    auto gate = givenGate();

    // WHEN enrolling
    const bool enrolled = runTask(gate->enrollFromClips(paths, c.options));

    // THEN
    EXPECT_EQ(enrolled, c.enrolled) << c.name;
    // Checked for failed enrolments too, since a clip can reach the model and still be rejected.
    EXPECT_EQ(fake.session->calls.size(), c.runs) << c.name;
    if (c.enrolled) {
        std::vector<Vec> kept;
        for (int id : c.keptIds) kept.push_back(c.vectors[id]);
        ASSERT_TRUE(gate->voiceprint().has_value()) << c.name;
        expectNear(*gate->voiceprint(), mean(kept), c.name);
        // The file must hold the same vector as memory, or a restart would load a different
        // voiceprint.
        expectNear(storedVoiceprint(), mean(kept), c.name);
    } else {
        // A failed enrolment leaves no partial result, neither in memory nor on disk.
        EXPECT_FALSE(gate->isEnrolled()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(voiceprintFile())) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(SpeakerGate, SpeakerGateEnrollCases, ::testing::ValuesIn(enrollCases()), CaseName());

TEST_F(SpeakerGate, EnrollFromClips_NotEnoughAgreement_KeepsStoredVoiceprint)
{
    // GIVEN a stored voiceprint and three clips that do not agree
    const Vec stored = unit(basis({0, 0, 0, 0, 1}));
    givenFile(voiceprintFile(), jsonArray(stored));
    const auto apart = givenUnitVectors(0.1, 0.1, 0.1);
    for (int i = 0; i < 3; ++i) embeddings[i] = apart[i];
    auto gate = givenGate();

    // WHEN enrolling
    const bool enrolled = runTask(gate->enrollFromClips({givenClip(0), givenClip(1), givenClip(2)}));

    // THEN enrolment loaded the stored voiceprint first and kept it
    EXPECT_FALSE(enrolled);
    ASSERT_TRUE(gate->voiceprint().has_value());
    expectNear(*gate->voiceprint(), stored, "memory");
    expectNear(storedVoiceprint(), stored, "file");
}

// Clips of silence (or a hiss far below any voice) once replaced a good voiceprint.
TEST_F(SpeakerGate, EnrollFromClips_NoAudibleSpeech_FalseAndStoredVoiceprintKept)
{
    // The clips are 3 s long and share one embedding, so neither the length limit nor the
    // agreement filter can reject them. Only their level can: at most 60 of 32768, about 0.002.
    const Vec stored = unit(basis({0, 0, 0, 0, 1}));
    givenFile(voiceprintFile(), jsonArray(stored));
    for (int i = 0; i < 3; ++i) embeddings[i] = unit(basis({1, 0, 0, 0, 0}));
    auto gate = givenGate();

    EXPECT_FALSE(runTask(gate->enrollFromClips({givenClip(0, 48000, 0), givenClip(1, 48000, 20), givenClip(2, 48000, 60)})));

    // Quiet clips are dropped before the model runs, so the scripted embeddings are never asked
    // for.
    EXPECT_TRUE(fake.session->calls.empty());
    expectNear(*gate->voiceprint(), stored, "memory");
    expectNear(storedVoiceprint(), stored, "file");
}

// Enrolment reads a clip as every other reader does: its first 45 minutes, a chunk at a time.
TEST_F(SpeakerGate, EnrollFromClips_ClipOver45Minutes_OnlyTheFirst45MinutesEmbedded)
{
    // 46 minutes of a steady tone carrying clip id 7, written a second at a time.
    constexpr std::int64_t kSeconds = 46 * 60;
    // An empty WAV gives the 44-byte header. Its two little-endian sizes are then patched: 36 plus
    // the data size at byte 4, and the data size at byte 40. For 46 minutes the data is 88320000
    // bytes.
    std::vector<std::uint8_t> header = pcm16ToWav({});
    const auto dataBytes = static_cast<std::uint32_t>(kSeconds * 16000 * 2);
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<std::uint8_t>((36 + dataBytes) >> (8 * i));
        header[40 + i] = static_cast<std::uint8_t>(dataBytes >> (8 * i));
    }
    const QString path = dirs.root() + QStringLiteral("/long.wav");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(header.data()), static_cast<qint64>(header.size()));
    std::vector<std::int16_t> second(16000, 300);
    for (std::int64_t s = 0; s < kSeconds; ++s) {
        // Only the very first sample carries the id; the buffer is reused, so later seconds must
        // put 300 back.
        second[0] = s == 0 ? 7 : 300;
        f.write(reinterpret_cast<const char *>(second.data()), static_cast<qint64>(second.size() * 2));
    }
    f.close();

    // Each run keeps only its length, so the test holds no copy of what the model saw.
    std::vector<std::size_t> runLengths;
    std::vector<int> runIds;
    // The script needs the session it belongs to, which doesn't exist yet at this point. The
    // pointer is set after construction and before the first run.
    FakeSession *session = nullptr;
    FakeOpener counting{std::make_shared<FakeSession>([&](const std::vector<TensorInput> &inputs, int) {
        runLengths.push_back(inputs.at(0).values.size());
        runIds.push_back(clipIdOf(inputs));
        TensorOutputs out = embOf(unit(basis({1, 2, 3})));
        // Drops the input the fake has recorded for this run. Each chunk holds 14400000 floats,
        // about 58 MB. This relies on the call being recorded before the script is asked.
        session->calls.back().clear();
        return out;
    })};
    session = counting.session.get();
    SpeakerGateService gate(counting.opener());
    // 15-minute chunks divide 45 minutes into exactly three runs, so reading on into the 46th
    // minute would change the lengths checked below.
    gate.setChunkSamples(15 * 60 * 16000);

    EXPECT_TRUE(runTask(gate.enrollFromClips({path})));

    EXPECT_EQ(runLengths, (std::vector<std::size_t>(3, 15 * 60 * 16000))) << "45 minutes in three chunks";
    EXPECT_EQ(runIds.front(), 7) << "from the start of the clip";
    // All chunks answer with the same vector, so their weighted mean is that vector again.
    expectNear(*gate.voiceprint(), unit(basis({1, 2, 3})), "voiceprint");
}

TEST_F(SpeakerGate, EnrollFromClips_ModelFailsToOpen_SkipsEveryClip)
{
    fake.fail = true;
    auto gate = givenGate();
    embeddings[0] = basis({1});

    // A model that can't open makes enrolment answer false, whereas embed and warmUp let the error
    // through.
    EXPECT_FALSE(runTask(gate->enrollFromClips({givenClip(0)})));
    EXPECT_FALSE(QFileInfo::exists(voiceprintFile()));
}

TEST_F(SpeakerGate, EnrollFromClips_UnwritableVoiceprint_Throws)
{
    embeddings[0] = basis({1});
    const QString clip = givenClip(0);
    // A folder at that path makes the write fail whatever the user's permissions are.
    QDir().mkpath(voiceprintFile());  // a folder in the file's place
    auto gate = givenGate();

    // The clip itself is good, so only the write fails. The caller must hear of it, because
    // answering true would claim a voiceprint that is not on disk.
    EXPECT_THROW(runTask(gate->enrollFromClips({clip})), std::runtime_error);
}

// ---- migration and marker ----

TEST_F(SpeakerGate, MigrateEnrollmentFromClips_ThreeAgreeingClips_EnrolsAndWritesMarker)
{
    const auto close = givenUnitVectors(0.9, 0.9, 0.9);
    for (int i = 0; i < 3; ++i) embeddings[i] = close[i];
    // A fourth usable clip from another direction; it would add a fourth run and pull the mean
    // away if it were read.
    embeddings[3] = basis({0, 0, 0, 1});
    auto gate = givenGate();

    EXPECT_TRUE(runTask(gate->migrateEnrollmentFromClips({givenClip(0), givenClip(1), givenClip(2), givenClip(3)})));

    EXPECT_EQ(fake.session->calls.size(), 3u);  // only the first three usable clips
    EXPECT_EQ(readFile(markerFile()), "done");
    expectNear(storedVoiceprint(), mean(close), "file");
}

TEST_F(SpeakerGate, MigrateEnrollmentFromClips_TwoUsableClips_FalseWithoutMarker)
{
    const auto close = givenUnitVectors(0.9, 0.9, 0.9);
    embeddings[0] = close[0];
    embeddings[1] = close[1];
    auto gate = givenGate();

    // The third clip has 100 samples and is skipped, leaving two where three are needed. Without a
    // marker, a later call can try again.
    EXPECT_FALSE(runTask(gate->migrateEnrollmentFromClips({givenClip(0), givenClip(1), givenClip(2, 100)})));

    EXPECT_FALSE(QFileInfo::exists(markerFile()));
    EXPECT_FALSE(gate->isEnrolled());
}

TEST_F(SpeakerGate, MigrateEnrollmentFromClips_MarkerOrNoPaths_AnswersWithoutModel)
{
    auto gate = givenGate();
    EXPECT_FALSE(runTask(gate->migrateEnrollmentFromClips({})));

    // Writes the marker without any enrolment, so the true below comes from the marker alone.
    runTask(gate->markCanonicalEnrollmentCurrent());
    EXPECT_EQ(readFile(markerFile()), "done");
    // Clip 0 has no scripted embedding, so a model run here would throw.
    EXPECT_TRUE(runTask(gate->migrateEnrollmentFromClips({givenClip(0)})));
    EXPECT_EQ(*fake.opens, 0);
}

// ---- adoption and the voiceprint file ----

TEST_F(SpeakerGate, AdoptVoiceprint_Length_StoresExactly192AsGiven)
{
    struct Case {
        size_t size;
        bool adopted;
    };
    for (const Case c : {Case{191, false}, Case{193, false}, Case{192, true}}) {
        SCOPED_TRACE(c.size);
        // The cases share one folder, so a file left by one case would break the existence check
        // of the next.
        QFile::remove(voiceprintFile());
        Vec values(c.size);
        for (size_t i = 0; i < c.size; ++i) values[i] = 0.5 + static_cast<double>(i);  // not unit length
        auto gate = givenGate();

        EXPECT_EQ(runTask(gate->adoptVoiceprint(values)), c.adopted);

        EXPECT_EQ(gate->isEnrolled(), c.adopted);
        EXPECT_EQ(QFileInfo::exists(voiceprintFile()), c.adopted);
        if (c.adopted) {
            // Exact equality: an adopted voiceprint is kept as given and not normalised, and the
            // numbers survive the trip through JSON unchanged.
            EXPECT_EQ(*gate->voiceprint(), values);
            EXPECT_EQ(storedVoiceprint(), values);
        }
    }
    // Adopting a voiceprint says nothing about enrolment from clips, so it leaves the marker
    // unwritten.
    EXPECT_FALSE(QFileInfo::exists(markerFile()));
    EXPECT_EQ(*fake.opens, 0);
}

TEST_F(SpeakerGate, Init_StoredFile_LoadsOnlyAnArrayOf192Numbers)
{
    Vec ints(kDim, 0.0);
    ints[3] = 1.0;
    std::string oneText = jsonArray(Vec(kDim, 0.2)).toStdString();
    // Turns the first number into quoted text. The array still has 192 entries, so only a check of
    // each entry's type can reject it.
    oneText.replace(oneText.find("0.2"), 3, "\"0.1\"");
    struct Case {
        const char *name;
        QByteArray content;
        bool enrolled;
    };
    const Case cases[] = {
        {"192 numbers", jsonArray(Vec(kDim, 0.25)), true},
        {"192 integers", QByteArray::fromStdString(Json(std::vector<int>(kDim, 1)).dump()), true},
        {"one entry is text", QByteArray::fromStdString(oneText), false},
        {"191 numbers", jsonArray(Vec(191, 0.25)), false},
        {"malformed JSON", "[0.1, 0.2,", false},
        {"an object", "{\"voiceprint\": []}", false},
        {"empty file", "", false},
        {"binary junk", QByteArray("\xff\xfe\x00\x01", 4), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        givenFile(voiceprintFile(), c.content);
        auto gate = givenGate();

        // Unreadable content must not throw; the gate simply stays without a voiceprint.
        runTask(gate->init());

        EXPECT_EQ(gate->isEnrolled(), c.enrolled);
        EXPECT_EQ(readFile(voiceprintFile()), c.content);  // never rewritten by a load
    }
}

TEST_F(SpeakerGate, Init_CalledTwice_LoadsOnce)
{
    auto gate = givenGate();
    runTask(gate->init());
    // A valid voiceprint that appears only after the first load found nothing. A second read of
    // the file would enrol the gate.
    givenFile(voiceprintFile(), jsonArray(Vec(kDim, 0.25)));

    runTask(gate->init());

    EXPECT_FALSE(gate->isEnrolled());  // the first load's result is kept for the process
}

// ---- similarity and embedding ----

TEST_F(SpeakerGate, SimilarityProcessed_NoVoiceprint_NoneAndModelUntouched)
{
    auto gate = givenGate();
    runTask(gate->init());
    const std::vector<float> window(40000, 0.01f);

    EXPECT_FALSE(runTask(gate->similarityProcessed(window)).has_value());
    // Warming up is pointless without a voiceprint to compare with, so this must leave the model
    // closed as well.
    runTask(gate->warmUp());

    EXPECT_EQ(*fake.opens, 0);
    EXPECT_FALSE(gate->isOpen());
}

TEST_F(SpeakerGate, SimilarityProcessed_Voiceprint_DotWithNormalisedEmbedding)
{
    // The voiceprint is (1, 1) / √2 and the embedding becomes (0.6, 0, 0.8), so the product is 0.6
    // / √2, about 0.424.
    const Vec print = unit(basis({1, 1}));
    embeddings[0] = basis({3, 0, 4});  // length 5: normalised before the dot product
    auto gate = givenGate();
    ASSERT_TRUE(runTask(gate->adoptVoiceprint(print)));
    std::vector<float> window(40000, 0.01f);
    // Marks the window as clip id 0. Left at 0.01, the first sample would read as id 328, which
    // has no embedding.
    window[0] = 0.0f;

    const auto similarity = runTask(gate->similarityProcessed(window));

    ASSERT_TRUE(similarity.has_value());
    EXPECT_NEAR(*similarity, 0.6 / std::sqrt(2.0), 1e-6);
    ASSERT_EQ(fake.session->calls.size(), 1u);
    EXPECT_EQ(fake.session->calls[0][0].name, "wav");
    // One batch row holding the whole window of 40000 samples, 2.5 s.
    EXPECT_EQ(fake.session->calls[0][0].shape, (std::vector<int64_t>{1, 40000}));
}

TEST_F(SpeakerGate, Embed_AllZeroEmbedding_StaysZero)
{
    embeddings[0] = Vec(kDim, 0.0);
    auto gate = givenGate();

    const Vec e = runTask(gate->embed(std::vector<float>(16000, 0.0f)));

    // A zero vector has no direction, and dividing by its length would give NaN, which never
    // compares equal.
    EXPECT_EQ(e, Vec(kDim, 0.0));
}

TEST_F(SpeakerGate, Embed_OutputWithoutEmb_Throws)
{
    // The session opens and runs but returns no tensors, so the error comes from reading the
    // result, not from opening the model.
    FakeOpener other{std::make_shared<FakeSession>([](const auto &, int) { return TensorOutputs{}; })};
    SpeakerGateService gate(other.opener());

    try {
        runTask(gate.embed(std::vector<float>(16000, 0.1f)));
        // Reached only if embed returns normally.
        FAIL() << "no error";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "ECAPA output \"emb\" missing");
    }
}

TEST_F(SpeakerGate, Embed_CanonicalChain_AppliedBeforeTheModel)
{
    // One canonical chain with the first sample and the length the model should then receive for
    // 1000 samples of 0.5.
    struct Case {
        const char *name;
        SpeakerGateService::CanonicalProcess process;
        float expectedFirst;
        size_t expectedSize;
    };
    const Case cases[] = {
        {"halving chain", [](std::span<const float> s) {
             std::vector<float> out(s.begin(), s.end());
             for (float &x : out) x *= 0.5f;
             return out;
         },
         0.25f, 1000},
        // An empty canonical result (too short to process) falls back to the raw samples.
        {"empty result", [](std::span<const float>) { return std::vector<float>(); }, 0.5f, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpener other{std::make_shared<FakeSession>([](const auto &, int) { return embOf(basis({1})); })};
        SpeakerGateService gate(other.opener(), c.process);

        runTask(gate.embed(std::vector<float>(1000, 0.5f)));

        ASSERT_EQ(other.session->calls.size(), 1u);
        EXPECT_EQ(other.session->calls[0][0].values.size(), c.expectedSize);
        EXPECT_FLOAT_EQ(other.session->calls[0][0].values[0], c.expectedFirst);
    }
}

TEST_F(SpeakerGate, Embed_LongInput_ChunksThroughTheChainWeightedBySpeech)
{
    // Chunk k answers basis(k); a chain that halves its input shows it ran on every chunk.
    FakeOpener other{std::make_shared<FakeSession>([](const auto &, int call) {
        // The fake's call number picks the axis, so each entry of the result shows how much weight
        // that chunk had.
        Vec v(kDim, 0.0);
        v[static_cast<size_t>(call)] = 2.0;  // not unit: each chunk is normalised first
        return embOf(v);
    })};
    SpeakerGateService gate(other.opener(), [](std::span<const float> s) {
        std::vector<float> out(s.begin(), s.end());
        for (float &x : out) x *= 0.5f;
        return out;
    });
    // 4800 samples are ten 30-ms frames of 480 samples, so the 14400 samples below split into
    // three chunks.
    gate.setChunkSamples(4800);
    // 10 loud frames, then 5 loud and 5 silent, then 10 silent frames (30 ms each).
    std::vector<float> samples(14400, 0.0f);
    // Covers the whole first chunk and half of the second: 7200 samples.
    std::fill(samples.begin(), samples.begin() + 4800 + 2400, 0.1f);

    const Vec e = runTask(gate.embed(samples));

    // The silent chunk still goes through the model; it just gets weight 0.
    ASSERT_EQ(other.session->calls.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        const auto &input = other.session->calls[k][0].values;
        ASSERT_EQ(input.size(), 4800u);
        EXPECT_FLOAT_EQ(input[0], k < 2 ? 0.05f : 0.0f);
    }
    // The length of (10, 5, 0) is √125, about 11.18, which gives roughly 0.894 and 0.447.
    EXPECT_NEAR(e[0], 10 / std::sqrt(125.0), 1e-12);  // (10, 5, 0) normalised
    EXPECT_NEAR(e[1], 5 / std::sqrt(125.0), 1e-12);
    EXPECT_EQ(e[2], 0.0);

    // Up to one and a half chunks: one run, the model's own unit embedding.
    other.session->calls.clear();
    // 7200 samples are exactly 1.5 chunks, the longest input that stays whole. Clearing the
    // recorded calls also restarts the call number, so the answer lies on the first axis again.
    const Vec single = runTask(gate.embed(std::vector<float>(7200, 0.1f)));
    ASSERT_EQ(other.session->calls.size(), 1u);
    EXPECT_EQ(other.session->calls[0][0].values.size(), 7200u);
    EXPECT_EQ(single, basis({1}));
}

TEST_F(SpeakerGate, EnsureSession_FailedOpen_KeptUntilUnload)
{
    fake.fail = true;
    auto gate = givenGate();
    // Without a voiceprint warmUp would not open the model at all, and the failure under test
    // would never happen.
    runTask(gate->adoptVoiceprint(Vec(kDim, 0.1)));
    const std::vector<float> window(40000, 0.01f);

    EXPECT_THROW(runTask(gate->warmUp()), std::runtime_error);
    EXPECT_THROW(runTask(gate->similarityProcessed(window)), std::runtime_error);
    EXPECT_THROW(runTask(gate->embed(window)), std::runtime_error);
    // Three failing calls, one attempt: the failed open is remembered and thrown again instead of
    // being retried for each window.
    EXPECT_EQ(*fake.opens, 1);

    // Unloading forgets the failure, so the next call tries to open again. The voiceprint isn't
    // part of the session and stays.
    runTask(gate->unload());
    EXPECT_THROW(runTask(gate->warmUp()), std::runtime_error);
    EXPECT_EQ(*fake.opens, 2);
    EXPECT_TRUE(gate->isEnrolled());
}

TEST_F(SpeakerGate, Unload_OpenSession_ClosesAndReopensOnDemand)
{
    embeddings[0] = basis({1});
    auto gate = givenGate();
    runTask(gate->adoptVoiceprint(Vec(kDim, 0.1)));
    runTask(gate->warmUp());
    ASSERT_TRUE(gate->isOpen());

    // Closes only the model; the voiceprint stays in memory, so the gate can score again without
    // loading it.
    runTask(gate->unload());
    EXPECT_FALSE(gate->isOpen());
    EXPECT_TRUE(gate->isEnrolled());

    std::vector<float> window(40000, 0.0f);
    EXPECT_TRUE(runTask(gate->similarityProcessed(window)).has_value());
    // One open from warmUp and one from the similarity call that found the session closed.
    EXPECT_EQ(*fake.opens, 2);
}

} // namespace

TEST_F(SpeakerGate, EnrollFromClips_LaneHeld_DecodingWaitsForTheLane)
{
    embeddings = {{1, basis({1})}};
    auto gate = givenGate();
    LaneBlocker lane;
    bool done = false;
    // The lambda is a named variable because the coroutine reads its captures through it after
    // suspending; a temporary would be gone by then.
    auto body = [&]() -> QCoro::Task<> {
        EXPECT_TRUE(co_await gate->enrollFromClips({givenClip(1)}));
        done = true;
    };
    QCoro::Task<> task = body();
    // Gives the event loop several passes in which work wrongly placed on it would run and reach
    // the fake model.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake.session->calls.empty());  // the clip was not decoded and embedded on the loop
    lane.release();
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(fake.session->calls.size(), 1u);
}

TEST_F(SpeakerGate, EnrollFromClips_GateDestroyedWhileEmbedding_EndsFalseAndWritesNothing)
{
    embeddings = {{1, basis({1})}, {2, basis({1})}};
    auto gate = givenGate();
    // Keeps the first model run unfinished until releaseAll, so the gate can be destroyed in the
    // middle of it.
    fake.session->hold = true;
    std::optional<bool> enrolled;
    // Captures a raw pointer taken before the reset, so the coroutine doesn't keep the gate alive.
    // The second clip gives the enrolment more work that it must not start after the gate is gone.
    auto body = [&, g = gate.get()]() -> QCoro::Task<> { enrolled = co_await g->enrollFromClips({givenClip(1), givenClip(2)}); };
    QCoro::Task<> task = body();
    // Waits until the run is really in progress; destroying the gate earlier would test a
    // different moment.
    ASSERT_TRUE(pumpUntil([&] { return fake.session->running == 1; }));
    // WHEN the gate goes while its model run is held, and the run then finishes
    gate.reset();
    fake.session->releaseAll();
    // THEN the enrolment ends without touching the gate
    ASSERT_TRUE(pumpUntil([&] { return enrolled.has_value(); }));
    EXPECT_FALSE(*enrolled);
    // Both clips have the same embedding and would have enrolled, so the missing file is due to
    // the destroyed gate.
    EXPECT_FALSE(QFileInfo::exists(voiceprintFile()));
}
