// SPDX-License-Identifier: MIT
// Where a stored clip lies on this machine. Clip paths are stored absolute; after a restore on
// another machine or a moved application container the clip is found again at the same place
// relative to the documents folder. Container clips play from a WAV in the playback cache
// ("opus_playback_cache" in the temporary folder, owner-only: "<clip name>.wav"), written once
// and reused while it exists; the account wipe removes it. A cache file that is a link or not
// the user's is never read: it is removed (logged) and the clip decoded afresh.
#pragma once

#include "utils/files/app_files.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// The playback cache folder cannot be used (a link, another user's, not creatable): the clip
// cannot be played here.
class PlaybackCacheUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A path of an existing file for the stored path, or none. Never throws.
QCoro::Task<std::optional<QString>> resolveLocalClipPath(QString storedPath);
// The same look-up without waiting, for work off the loop (plain file-system calls):
// `documentsDir` is AppPaths::documentsDir(), empty when there is none.
std::optional<QString> localClipFile(const QString &storedPath, const QString &documentsDir);
// AppPaths::documentsDir() for localClipFile, read on the loop.
QString documentsDirForClips();

// A path of an existing file the player can play, or none: a WAV clip as it is, a container
// clip decoded into the playback cache. A decoding or write error reaches the caller;
// PlaybackCacheUnavailable when the cache folder is refused or cannot be made.
QCoro::Task<std::optional<QString>> resolvePlayableClipPath(QString storedPath);
