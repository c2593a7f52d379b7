// SPDX-License-Identifier: MIT
#include "resets/player/reset_voice.h"

#include "platform/audio/audio_player_qt.h"
#include "utils/async/async.h"
#include "utils/lifetime/service_instance.h"
#include "utils/text/spoken_clip_key.h"
#include "utils/async/timer_source.h"

#include <QCoroTimer>
#include <QPointer>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {
// Plays the recorded cue lines of a reset and the looping ambience beneath them, each through its
// own player made on demand. The work runs in coroutines that outlive the call, so each service
// keeps a generation counter: newer calls raise it, and older work that finds its number outdated
// gives up. After every wait the coroutines also check that their service still exists. Ambience
// starts only while the voice is enabled.
ResetVoice *gVoiceOverride = nullptr;
ResetAmbience *gAmbienceOverride = nullptr;

std::unique_ptr<AudioPlayer> makeQtPlayer() { return std::make_unique<QtAudioPlayer>(); }

// Lets the event loop run once, as an asset load would.
QCoro::Task<> nextTurn() { co_await QCoro::sleepFor(0ms); }
} // namespace

ResetVoice::ResetVoice(AudioPlayerFactory factory, AssetBundle bundle, QObject *parent)
    : QObject(parent), _factory(std::move(factory)), _bundle(std::move(bundle))
{
}

ResetVoice::~ResetVoice() = default;

ResetVoice &ResetVoice::instance()
{
    if (gVoiceOverride) return *gVoiceOverride;
    return ServiceInstance<ResetVoice, ServiceLifetime::process>::get([] { return std::make_shared<ResetVoice>(makeQtPlayer, AssetBundle()); });
}

// The pointer is not owned, so the caller keeps the object alive while it is installed; null
// brings back the shared instance.
void ResetVoice::setInstanceForTest(ResetVoice *voice) { gVoiceOverride = voice; }

QString ResetVoice::clipAssetKey(const QString &text) { return spokenClipKey(QString::fromLatin1(kResetClipFolder), text); }

void ResetVoice::setEnabled(bool on)
{
    if (on == _enabled) return;
    _enabled = on;
    Q_EMIT enabledChanged();
}

AudioPlayer &ResetVoice::_audio()
{
    if (!_player) _player = _factory();
    return *_player;
}

void ResetVoice::cue(const QString &line)
{
    if (!_enabled) return;
    // Each cue takes a new number, which makes any line still being prepared obsolete.
    spawn(_speak(line, ++_generation), "reset voice");
}

QCoro::Task<bool> ResetVoice::_hasClip(QString key)
{
    // Misses are cached as well as hits, so each key is looked up in the bundle once and later
    // calls answer without a turn of the event loop.
    if (const auto it = _clipCache.constFind(key); it != _clipCache.constEnd()) co_return bool(*it);
    QPointer<ResetVoice> self(this);
    co_await nextTurn();
    if (!self) co_return false;
    const bool found = _bundle.exists(key);
    _clipCache.insert(key, found);
    co_return found;
}

QCoro::Task<> ResetVoice::_speak(QString line, quint64 generation)
{
    QPointer<ResetVoice> self(this);
    const QString key = clipAssetKey(line);
    const bool found = co_await _hasClip(key);
    // If cue 2 arrives while cue 1 is still looking up its clip, cue 1 sees 2 instead of 1 and
    // ends unheard. A line without a clip also ends here, before the player is touched.
    if (!self || !found || _generation != generation) co_return;
    co_await nextTurn(); // the stop of the line before settles first
    if (!self || _generation != generation) co_return;
    AudioPlayer &player = _audio();
    player.stop();
    player.play(_bundle.localPath(key), generation);
}

// Fills the clip cache ahead of the run, one line at a time, so that cues need no lookup later.
// Nothing is played.
QCoro::Task<> ResetVoice::prewarm(QStringList lines)
{
    QPointer<ResetVoice> self(this);
    for (const QString &line : lines) {
        co_await _hasClip(clipAssetKey(line));
        if (!self) co_return;
    }
}

QCoro::Task<> ResetVoice::stop()
{
    // Raised even when there is no player yet, because a line may be waiting in _speak and would
    // otherwise start after the stop.
    ++_generation;
    if (_player) _player->stop(); // synchronous: the player reports Stopped before it returns
    co_return;
}

ResetAmbience::ResetAmbience(AudioPlayerFactory factory, AssetBundle bundle, ResetVoice *voice, QObject *parent)
    : QObject(parent), _factory(std::move(factory)), _bundle(std::move(bundle)), _voice(voice)
{
}

// Both slots can hold a sounding player, one playing and one fading out.
ResetAmbience::~ResetAmbience()
{
    if (_player) _player->stop();
    if (_fading) _fading->stop();
}

ResetAmbience &ResetAmbience::instance()
{
    if (gAmbienceOverride) return *gAmbienceOverride;
    return ServiceInstance<ResetAmbience, ServiceLifetime::process>::get(
        [] { return std::make_shared<ResetAmbience>(makeQtPlayer, AssetBundle()); });
}

void ResetAmbience::setInstanceForTest(ResetAmbience *ambience) { gAmbienceOverride = ambience; }

ResetVoice &ResetAmbience::_voiceOrInstance() const { return _voice ? *_voice : ResetVoice::instance(); }

QCoro::Task<> ResetAmbience::start()
{
    // A filled slot means ambience is already on, so a second start changes nothing. During a
    // fade-out the slot is empty, so a new player starts and the raised generation cuts the old
    // fade short.
    if (!_voiceOrInstance().enabled() || _player) co_return;
    const quint64 generation = ++_generation;
    _player = std::shared_ptr<AudioPlayer>(_factory());
    _player->setLooping(true);
    // Silent before play, so the loop is not heard at full volume ahead of the fade-in.
    _player->setVolume(0);
    if (!_bundle.exists(QString::fromLatin1(kAsset))) {
        _player.reset(); // nothing to loop: stays silent
        co_return;
    }
    _player->play(_bundle.localPath(QString::fromLatin1(kAsset)), generation);
    spawn(_rampTo(generation), "ambience fade-in");
}

QCoro::Task<> ResetAmbience::_rampTo(quint64 generation)
{
    QPointer<ResetAmbience> self(this);
    const quint64 ramp = ++_ramp;
    // Fifty steps of 50 ms make a fade-in of about 2.5 s; step 25 is at half of kTopVolume. A
    // stop, a silence or a newer ramp ends it at the next step.
    for (int step = 1; step <= 50; ++step) {
        co_await TimerSource::current().sleep(50ms);
        if (!self || !_player || _generation != generation || _ramp != ramp) co_return;
        _player->setVolume(step * kTopVolume / 50);
    }
}

QCoro::Task<> ResetAmbience::stop()
{
    if (!_player) co_return;
    QPointer<ResetAmbience> self(this);
    const quint64 generation = ++_generation;
    ++_ramp;
    std::shared_ptr<AudioPlayer> player = std::move(_player);
    _player.reset();
    // Moving the player here frees the main slot for a new start and still lets silence() reach
    // the fading sound. The local copy keeps the player alive even if this object goes away.
    _fading = player;
    // The volume falls from kTopVolume to 0 over 25 steps of 50 ms, about 1.25 s.
    for (int n = 24; n >= 0; --n) {
        if (!self || _generation != generation) break;
        player->setVolume(n * kTopVolume / 24);
        co_await TimerSource::current().sleep(50ms);
    }
    // A later stop may have put its own player in this slot, so only this fade's player is
    // cleared.
    if (self && _fading == player) _fading.reset();
    player->stop();
    player.reset();
}

void ResetAmbience::silence()
{
    ++_generation; // a fade-in or fade-out under way ends at its next step
    ++_ramp;
    for (std::shared_ptr<AudioPlayer> *slot : {&_player, &_fading}) {
        // The slot is emptied before the player is stopped. A fade-out that wakes later still
        // holds its own copy and just stops it once more.
        if (const std::shared_ptr<AudioPlayer> player = std::exchange(*slot, nullptr)) {
            player->setVolume(0);
            player->stop();
        }
    }
}
