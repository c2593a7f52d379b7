// SPDX-License-Identifier: MIT
// Where a stored clip lies on this machine. Clip paths are stored absolute; after a restore on
// another machine or a moved application container the clip is found again at the same place
// relative to the documents folder. Also the name of the playback cache folder (in the
// temporary folder), which the clip bookkeeping cleans up beside the clips.
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

inline constexpr const char *kPlaybackCacheFolderName = "opus_playback_cache";

// A path of an existing file for the stored path, or none. Never throws.
QCoro::Task<std::optional<QString>> resolveLocalClipPath(QString storedPath);
