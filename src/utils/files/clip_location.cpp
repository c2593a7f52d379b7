// SPDX-License-Identifier: MIT
#include "utils/files/clip_location.h"

#include "utils/audio/opus_codec.h"
#include "utils/audio/pcm_wav.h"
#include "utils/diagnostics/log.h"
#include "utils/files/atomic_file.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bit>
#include <span>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QString> localClipFile(const QString &storedPath, const QString &documentsDir)
{
    const auto isFile = [](const QString &path) { return QFileInfo(path).isFile(); };
    if (storedPath.isEmpty()) return std::nullopt;
    if (isFile(storedPath)) return storedPath;
    static const QString kMarker = QStringLiteral("/Documents/");
    const qsizetype at = storedPath.indexOf(kMarker);
    if (at < 0 || documentsDir.isEmpty()) return std::nullopt;
    const QString joined = documentsDir + u'/' + storedPath.mid(at + kMarker.size());
    if (isFile(joined)) return joined;
    return std::nullopt;
}

QString documentsDirForClips()
{
    try {
        return AppPaths::documentsDir();
    } catch (const std::exception &) {
        // No documents folder: no clip can be there.
        return {};
    }
}

QCoro::Task<std::optional<QString>> resolveLocalClipPath(QString storedPath)
{
    // The documents folder (made when missing) only when the stored path needs it.
    if (const auto asStored = localClipFile(storedPath, QString())) co_return asStored;
    if (!storedPath.contains(QStringLiteral("/Documents/"))) co_return std::nullopt;
    co_return localClipFile(storedPath, documentsDirForClips());
}

namespace {

// The cache folder (owner-only: it holds decoded voice), created with any missing parents.
QString _playbackCacheDir()
{
    try {
        return ensureAppFolder(AppFolder::playbackCache);
    } catch (const std::exception &e) {
        throw PlaybackCacheUnavailable(e.what());
    }
}

QByteArray readAll(const QString &path, qint64 maxBytes = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    QByteArray bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot read " + path.toStdString());
    return bytes;
}

std::span<const std::uint8_t> asBytes(const QByteArray &b)
{
    return {reinterpret_cast<const std::uint8_t *>(b.constData()), static_cast<std::size_t>(b.size())};
}

// Whether a cached WAV may be played as it is: a file of the user's. Anything else at the name
// (a link, a file of another user) is removed, never read.
bool usableCacheFile(const QString &target)
{
    const QByteArray name = QFile::encodeName(target);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) return false;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) return true;
    logWarning("🔈", "playback",
            QStringLiteral("%1 in the playback cache is %2 — decoding the clip afresh")
                .arg(QFileInfo(target).fileName(), S_ISLNK(info.st_mode) ? QStringLiteral("a link") : QStringLiteral("not the user's file")));
    ::unlink(name.constData());
    return false;
}

} // namespace

QCoro::Task<std::optional<QString>> resolvePlayableClipPath(QString storedPath)
{
    const std::optional<QString> local = co_await resolveLocalClipPath(storedPath);
    if (!local) co_return std::nullopt;
    if (!looksLikeOpusContainer(asBytes(readAll(*local, 4)))) co_return local;

    const QString target = _playbackCacheDir() + u'/' + QFileInfo(*local).completeBaseName() + QStringLiteral(".wav");
    if (!usableCacheFile(target)) {
        const QByteArray bytes = readAll(*local);
        const std::vector<std::int16_t> samples = decodeOpus(asBytes(bytes));
        // The WAV body is the samples' little-endian bytes (this machine is little-endian).
        static_assert(std::endian::native == std::endian::little);
        const std::span<const std::uint8_t> pcm(reinterpret_cast<const std::uint8_t *>(samples.data()),
                                                samples.size() * sizeof(std::int16_t));
        // Written under a new temporary name and renamed, so a crash or a full disk never leaves a
        // truncated WAV at the target (which would be replayed for as long as it exists).
        const std::vector<std::uint8_t> wav = pcm16ToWav(pcm);
        writeFileAtomically(target, QByteArray(reinterpret_cast<const char *>(wav.data()), qsizetype(wav.size())));
    }
    co_return target;
}
