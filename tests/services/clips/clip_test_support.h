// SPDX-License-Identifier: MIT
// Clip fixtures for the clip-path and playback tests: WAV and container clips written into the
// temporary documents folder.
#pragma once

#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <vector>

namespace clip_test {

// `ms` of a 220 Hz tone at 16 kHz.
inline std::vector<std::int16_t> givenTone(int ms)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(ms) * 16);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 220 * i / 16000.0));
    return s;
}

inline QString writeFile(const QString &path, const std::vector<std::uint8_t> &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

inline QString givenWavClip(const QString &path, int ms)
{
    const auto tone = givenTone(ms);
    const std::span<const std::uint8_t> pcm(reinterpret_cast<const std::uint8_t *>(tone.data()), tone.size() * 2);
    return writeFile(path, pcm16ToWav(pcm));
}

inline QString givenContainerClip(const QString &path, int ms)
{
    return writeFile(path, encodeOpus(givenTone(ms)));
}

} // namespace clip_test
