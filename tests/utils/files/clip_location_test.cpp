// SPDX-License-Identifier: MIT
#include "utils/files/clip_location.h"

#include "services/clips/clip_test_support.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace clip_test;

namespace {

// Follows a stored clip path to something playable: first to a file on this machine, then to the
// WAV itself or to a decoded copy in the playback cache. The tests share no state, as each has its
// own TempAppDirs, and runTask drives the asynchronous calls to their result. FileSizeLimit makes
// a cache write fail part way, to show what is left on disk and that a later call recovers.
QString cacheDir(const TempAppDirs &dirs)
{
    return dirs.temp() + QStringLiteral("/opus_playback_cache");
}

// Caps the size of any file this process writes (EFBIG past it), like a nearly full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // By default SIGXFSZ ends the process; once ignored, the oversized write returns an error
        // the code can handle.
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays, since an unprivileged process could
        // not raise it again in the destructor.
        rlimit limit{bytes, _saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }

private:
    rlimit _saved{};
    void (*_savedHandler)(int) = nullptr;
};

} // namespace

TEST(ClipPaths, ResolveLocalClipPath_Table)
{
    TempAppDirs dirs;
    const QString here = givenWavClip(dirs.documents() + QStringLiteral("/recordings/conv_1.wav"), 10);
    const QString elsewhere = givenWavClip(dirs.root() + QStringLiteral("/outside/clip.wav"), 10);
    // A path from another machine is matched by its "/Documents/recordings/" part and looked up
    // under this user's documents. conv_2.wav has that form but no file here, so it gives nothing,
    // as does a path without that exact part.
    const struct {
        QString stored;
        std::optional<QString> expected;
    } cases[] = {
        {QString(), std::nullopt},
        {here, here},
        {elsewhere, elsewhere},
        {QStringLiteral("/Users/ann/Library/Containers/x/Data/Documents/recordings/conv_1.wav"),
         dirs.documents() + QStringLiteral("/recordings/conv_1.wav")},
        {QStringLiteral("/Users/ann/Documents/recordings/conv_2.wav"), std::nullopt},
        {QStringLiteral("/home/ann/recordings/conv_1.wav"), std::nullopt},
        {QStringLiteral("/home/ann/documents/recordings/conv_1.wav"), std::nullopt}, // case matters
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(runTask(resolveLocalClipPath(c.stored)), c.expected);
    }
}

TEST(ClipPaths, ResolvePlayableClipPath_Wav_FileItselfNoCache)
{
    TempAppDirs dirs;
    const QString wav = givenWavClip(dirs.documents() + QStringLiteral("/recordings/conv_5.wav"), 50);
    EXPECT_EQ(runTask(resolvePlayableClipPath(wav)), wav);
    EXPECT_TRUE(QDir(cacheDir(dirs)).isEmpty());
    EXPECT_EQ(runTask(resolvePlayableClipPath(QStringLiteral("/nowhere/conv_5.wav"))), std::nullopt);
}

TEST(ClipPaths, ResolvePlayableClipPath_Container_DecodedOnceIntoCache)
{
    TempAppDirs dirs;
    const QString clip = givenContainerClip(dirs.documents() + QStringLiteral("/recordings/conv_1700000000000.opus"), 250);

    const auto first = runTask(resolvePlayableClipPath(clip));
    const QString expected = cacheDir(dirs) + QStringLiteral("/conv_1700000000000.wav");
    ASSERT_EQ(first, expected);
    QFile wav(expected);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    // A 44-byte WAV header, then 250 ms at 16 samples per ms and 2 bytes per sample: 44 + 8000 =
    // 8044 bytes.
    EXPECT_EQ(bytes.size(), 44 + 250 * 16 * 2);
    EXPECT_TRUE(readWavFloatMono({reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())}));

    // The clip can no longer decode, yet the cached file is played again without decoding.
    writeFile(clip, {'V', 'E', 'O', 'P', 9, 9});
    // The clip's content has changed, yet the cached file is returned: a hit doesn't depend on
    // what the clip now holds.
    EXPECT_EQ(runTask(resolvePlayableClipPath(clip)), expected);
}

TEST(ClipPaths, ResolvePlayableClipPath_UndecodableContainer_ErrorReachesCaller)
{
    TempAppDirs dirs;
    const QString clip = writeFile(dirs.documents() + QStringLiteral("/recordings/bad.opus"), {'V', 'E', 'O', 'P', 1, 2, 3});
    // A clip that is there but can't be decoded throws, while a path with no file gives nullopt,
    // so callers must handle both.
    EXPECT_THROW(runTask(resolvePlayableClipPath(clip)), OpusCodecException);
    EXPECT_FALSE(QFile::exists(cacheDir(dirs) + QStringLiteral("/bad.wav")));
}

TEST(ClipPaths, ResolvePlayableClipPath_DiskFullWhileCaching_NoTruncatedCacheLeft)
{
    TempAppDirs dirs;
    const QString clip = givenContainerClip(dirs.documents() + QStringLiteral("/recordings/conv_9.opus"), 1000);
    const QString target = cacheDir(dirs) + QStringLiteral("/conv_9.wav");
    {
        // The block ends the limit before the retry below, which needs to write all 32044 bytes.
        FileSizeLimit limit(8192); // the 32 KB WAV cannot be written whole
        EXPECT_ANY_THROW(runTask(resolvePlayableClipPath(clip)));
    }
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QDir(cacheDir(dirs)).isEmpty()); // no temporary left behind either

    // The retry shows why leftovers matter: a cut-off WAV under this name could be taken for a
    // finished cache entry and played.
    EXPECT_EQ(runTask(resolvePlayableClipPath(clip)), target);
    EXPECT_EQ(QFileInfo(target).size(), 44 + 16000 * 2);
}
