// SPDX-License-Identifier: MIT
// Stored clip paths to files on this machine. Clip paths are stored absolute; after a restore
// on another machine or a moved application container the clip is found again at the same
// place relative to the documents folder. Container clips play from a WAV in the playback
// cache ("opus_playback_cache" in the temporary folder, "<clip name>.wav"), written once and
// reused while it exists; the account wipe removes the folder.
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
