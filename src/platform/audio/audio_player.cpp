// SPDX-License-Identifier: MIT
#include "platform/audio/audio_player.h"

#include <stdexcept>

namespace {
// Keeps the process's single player factory in a function-local static, built on first use
// whatever the initialisation order; create() throws until setPlatformPlayer() has stored a
// non-empty one.
std::function<std::unique_ptr<AudioPlayer>()> &platformPlayer()
{
    static std::function<std::unique_ptr<AudioPlayer>()> factory;
    return factory;
}
} // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create()
{
    if (!platformPlayer()) throw std::logic_error("no audio player in this program");
    return platformPlayer()();
}

void AudioPlayer::setPlatformPlayer(std::function<std::unique_ptr<AudioPlayer>()> factory)
{
    platformPlayer() = std::move(factory);
}
