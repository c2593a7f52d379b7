// SPDX-License-Identifier: MIT
// The spoken clips the build generates: one per manifest line, playable, within its time.
#include "utils/text/json.h"
#include "support/json_printer.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
// Reads the manifest written by the build and opens each WAV file it names, checking format,
// loudness and length. The names also go into a set, which must equal the folder's content in the
// end, so a leftover clip fails the test just as a missing one does. The ambience loop has no
// manifest line and is checked separately.
struct Wav {
    int channels = 0;
    int bits = 0;
    int rate = 0;
    std::vector<qint16> samples;
};

// Walks the chunks of a RIFF file and keeps the format and the samples. Only an unreadable file or
// a wrong header gives nullopt; without a "fmt " chunk the fields stay 0, which the checks on them
// catch.
std::optional<Wav> readWav(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    // 44 bytes is the size of a plain PCM header: 12 for RIFF and WAVE, 24 for "fmt " and 8 for
    // the start of "data".
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    Wav wav;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        quint32 size = 0;
        // WAV numbers are little-endian and are copied as they stand, so this reads correctly on a
        // little-endian machine only.
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        const char *body = bytes.constData() + at + 8;
        if (id == "fmt ") {
            quint16 channels = 0, bits = 0;
            quint32 rate = 0;
            std::memcpy(&channels, body + 2, 2);
            std::memcpy(&rate, body + 4, 4);
            std::memcpy(&bits, body + 14, 2);
            wav.channels = channels, wav.rate = int(rate), wav.bits = bits;
        } else if (id == "data") {
            // A size that reaches past the end is cut to the bytes present, and an odd byte is
            // dropped: 1001 bytes give 500 samples.
            const qsizetype n = std::min<qsizetype>(size, bytes.size() - at - 8) / 2;
            wav.samples.resize(std::size_t(n));
            std::memcpy(wav.samples.data(), body, std::size_t(n) * 2);
        }
        // RIFF pads a chunk to an even length without counting the pad byte: size 5 moves on by 8
        // + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}
} // namespace

TEST(VoiceAssets, EveryCueHasAShortPlayableClipAndNothingElseIsThere)
{
    const QString manifestPath = QStringLiteral(VELSA_BINARY_DIR "/tools/voice/cue-manifest.json");
    if (!QFile::exists(manifestPath)) GTEST_SKIP() << "built with VELSA_VOICE_ASSETS=OFF";
    QFile file(manifestPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json manifest = Json::parse(file.readAll().toStdString());
    // With an empty manifest the loop would check nothing and still pass.
    ASSERT_FALSE(manifest.empty());
    const QString assets = QStringLiteral(VELSA_ASSETS_DIR);
    QSet<QString> expected = {QStringLiteral("ambience_nsdr.wav")};
    for (const Json &line : manifest) {
        const QString key = QString::fromStdString(line["key"].get<std::string>());
        // Only the part after the last slash, because the folder listing below has bare file
        // names.
        expected.insert(key.section(u'/', -1));
        SCOPED_TRACE(line["text"].get<std::string>());
        const std::optional<Wav> wav = readWav(assets + u'/' + key);
        ASSERT_TRUE(wav) << key.toStdString();
        EXPECT_EQ(wav->channels, 1);
        EXPECT_EQ(wav->bits, 16);
        // An ASSERT, since the length is divided by the rate further down.
        ASSERT_GT(wav->rate, 0);
        double energy = 0;
        for (qint16 s : wav->samples) energy += double(s) * s;
        // Root mean square of the samples. The divisor is at least 1, so a clip without samples
        // gives 0 and fails instead of dividing by zero.
        EXPECT_GT(std::sqrt(energy / std::max<std::size_t>(1, wav->samples.size())), 300) << "silent clip";
        // Null means the line has no limit. Otherwise the clip must end 0.1 s early: a limit of 4
        // s allows 3.9 s.
        if (!line["max_seconds"].is_null())
            EXPECT_LE(double(wav->samples.size()) / wav->rate, line["max_seconds"].get<double>() - 0.1);
    }
    const QStringList present = QDir(assets + QStringLiteral("/audio/resets")).entryList(QDir::Files);
    EXPECT_EQ(QSet<QString>(present.begin(), present.end()), expected);
    const std::optional<Wav> ambience = readWav(assets + QStringLiteral("/audio/resets/ambience_nsdr.wav"));
    ASSERT_TRUE(ambience);
    EXPECT_EQ(ambience->channels, 1);
    EXPECT_NEAR(double(ambience->samples.size()) / ambience->rate, 20, 0.01);
}
