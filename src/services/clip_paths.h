// SPDX-License-Identifier: MIT
// Stored clip paths to files the player can play (the lookup itself is in utils/clip_location.h).
// Container clips play from a WAV in the playback
// cache ("opus_playback_cache" in the temporary folder, "<clip name>.wav"), written once and
// reused while it exists; the account wipe removes the folder.
#pragma once

#include "utils/clip_location.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// A path of an existing file the player can play, or none: a WAV clip as it is, a container
// clip decoded into the playback cache. A decoding or write error reaches the caller.
QCoro::Task<std::optional<QString>> resolvePlayableClipPath(QString storedPath);
