// SPDX-License-Identifier: MIT
// Where a stored clip lies on this machine. Clip paths are stored absolute; after a restore on
// another machine or a moved application container the clip is found again at the same place
// relative to the documents folder. Also the name of the playback cache folder (in the
// temporary folder), which the clip bookkeeping cleans up beside the clips. Container clips play
// from a WAV in that cache ("<clip name>.wav"), written once and reused while it exists; the
// account wipe removes the folder.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

inline constexpr const char *kPlaybackCacheFolderName = "opus_playback_cache";

// A path of an existing file for the stored path, or none. Never throws.
QCoro::Task<std::optional<QString>> resolveLocalClipPath(QString storedPath);

// A path of an existing file the player can play, or none: a WAV clip as it is, a container
// clip decoded into the playback cache. A decoding or write error reaches the caller.
QCoro::Task<std::optional<QString>> resolvePlayableClipPath(QString storedPath);
