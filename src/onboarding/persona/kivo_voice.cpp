// SPDX-License-Identifier: MIT
#include "onboarding/persona/kivo_voice.h"

#include "onboarding/common/scene_clock.h"
#include "platform/audio/audio_player_qt.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"
#include "utils/text/spoken_clip_key.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <optional>

using namespace std::chrono_literals;

namespace {
// Speaks text by playing a recorded clip found by key, or by sleeping for a time worked out from
// the word count when there is no clip or it fails to play. Both speak and speakSequence take a
// fresh value of _generation and hand it to _speakInner, which asks _hasClip and then runs
// _playToEnd or the silent beat. A request whose value no longer matches the counter gives up at
// its next check. The separate _playTag ties player events to one play call.
KivoVoice *gOverride = nullptr;

// Lets the event loop run once, as an asset load would.
QCoro::Task<> nextTurn() { co_await QCoro::sleepFor(0ms); }
} // namespace

KivoVoice &KivoVoice::instance()
{
    // Checked first, so the process-wide voice is not built while an override is installed.
    if (gOverride) return *gOverride;
    return ServiceInstance<KivoVoice, ServiceLifetime::process>::get([] {
        return std::make_shared<ClipKivoVoice>([] { return std::unique_ptr<AudioPlayer>(new QtAudioPlayer); }, personaAssets());
    });
}

// The pointer is kept but not owned: pass null before destroying the voice it points to.
void KivoVoice::setInstanceForTest(KivoVoice *voice) { gOverride = voice; }

QString KivoVoice::clipAssetKey(const QString &text)
{
    return spokenClipKey(QString::fromLatin1(kPersonaClipFolder), text);
}

AssetBundle personaAssets()
{
    // The emptiness test is also true for an unset variable, so the first test is what tells the
    // two apart.
    if (qEnvironmentVariableIsSet("VELSA_ASSETS_DIR") && qEnvironmentVariableIsEmpty("VELSA_ASSETS_DIR"))
        return AssetBundle(QString());
    return AssetBundle();
}

bool loadPersonaClip(const AssetBundle &bundle, const QString &key)
{
    const QString asset = QStringLiteral("assets/") + key;
    if (bundle.root().isEmpty() || !bundle.exists(asset)) return false;
    return QFileInfo(bundle.localPath(asset)).size() > 0; // the player reads it; an empty file is no clip
}

ClipKivoVoice::ClipKivoVoice(PlayerFactory factory, AssetBundle bundle, QObject *parent)
    : QObject(parent), _factory(std::move(factory)), _bundle(std::move(bundle))
{
}

ClipKivoVoice::~ClipKivoVoice()
{
    ++_generation; // a request woken by the stop below ends quietly
    // The stateChanged connection is still live here, since ~QObject runs later, so this stop
    // reaches a pending _playToEnd and ends its wait.
    if (_player) _player->stop();
}

AudioPlayer &ClipKivoVoice::_audio()
{
    if (!_player) _player = _factory();
    return *_player;
}

std::chrono::milliseconds ClipKivoVoice::_silentBeat(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const qsizetype words = text.trimmed().split(space).size(); // an empty text is one piece
    const double ms = std::round(double(words) / 2.6 * 1000.0);
    return std::chrono::milliseconds(std::clamp<qint64>(qint64(ms), 900, 6000));
}

QCoro::Task<bool> ClipKivoVoice::_hasClip(QString key)
{
    // Misses are cached as well as hits, so a line found to have no clip is not looked up again.
    if (const auto it = _clipCache.constFind(key); it != _clipCache.constEnd()) co_return bool(*it);
    QPointer<ClipKivoVoice> self(this);
    ++_assetLoads;
    co_await nextTurn();
    if (!self) co_return false;
    const bool found = loadPersonaClip(_bundle, key);
    _clipCache.insert(key, found);
    co_return found;
}

QCoro::Task<bool> ClipKivoVoice::_playToEnd(QString key)
{
    AudioPlayer &player = _audio();
    const quint64 tag = ++_playTag;
    struct Outcome {
        std::optional<bool> completed;
        Waiters waiters;
    };
    auto outcome = std::make_shared<Outcome>();
    // Listen first: a load that fails reports Stopped from inside play().
    const auto connection = QObject::connect(&player, &AudioPlayer::stateChanged, this,
                                             [outcome, tag](quint64 eventTag, AudioPlayer::State state) {
                                                 // The tag drops events of other plays on the shared
                                                 // player, and the first final state wins.
                                                 if (eventTag != tag || outcome->completed) return;
                                                 if (state == AudioPlayer::State::Completed || state == AudioPlayer::State::Stopped) {
                                                     outcome->completed = state == AudioPlayer::State::Completed;
                                                     outcome->waiters.wakeAll();
                                                 }
                                             });
    player.play(_bundle.localPath(key), tag);
    // If play() has already reported the end, wakeAll has run with nobody waiting, so the wait
    // must be skipped.
    if (!outcome->completed) co_await outcome->waiters.wait();
    // The voice may be gone after the wait; from here on only locals are used.
    QObject::disconnect(connection);
    co_return *outcome->completed;
}

QCoro::Task<> ClipKivoVoice::_speakInner(QString text, quint64 owned)
{
    QPointer<ClipKivoVoice> self(this);
    const QString key = clipAssetKey(text);
    const bool has = co_await _hasClip(key);
    if (!self) co_return;
    if (has) {
        // The lookup may have waited, and a request superseded meanwhile must not start the
        // player.
        if (_generation != owned) co_return;
        const bool completed = co_await _playToEnd(key);
        if (!self || completed) co_return;
        if (_generation != owned) co_return; // stopped part-way: done at the stop
        logWarning("⚠️", "persona", QStringLiteral("clip %1 did not play; taking its silent beat").arg(key));
    }
    if (_generation == owned) co_await SceneClock::sleep(_silentBeat(text));
}

QCoro::Task<> ClipKivoVoice::speak(QString text)
{
    const quint64 owned = ++_generation;
    co_await _speakInner(std::move(text), owned);
}

QCoro::Task<> ClipKivoVoice::stop()
{
    // Raised before the player stops, so the request this wakes sees itself superseded and does
    // not take the stop for a failed clip.
    ++_generation;
    if (_player) _player->stop(); // reports Stopped before it returns
    co_return;
}

QCoro::Task<> ClipKivoVoice::speakSequence(QStringList lines, std::chrono::milliseconds gap,
                                           std::function<void(int)> onLine)
{
    QPointer<ClipKivoVoice> self(this);
    const quint64 owned = ++_generation;
    for (int i = 0; i < lines.size() && _generation == owned; ++i) {
        if (onLine) onLine(i);
        // The callback may have destroyed the voice.
        if (!self) co_return;
        co_await _speakInner(lines.at(i), owned);
        if (!self || _generation != owned) co_return;
        // The gap falls only between lines, three lines having two; the loop condition then checks
        // for a newer request.
        if (i + 1 < lines.size()) co_await SceneClock::sleep(gap);
        if (!self) co_return;
    }
}

QCoro::Task<> ClipKivoVoice::prewarmSequence(QStringList lines)
{
    QPointer<ClipKivoVoice> self(this);
    for (const QString &line : lines) {
        co_await _hasClip(clipAssetKey(line));
        if (!self) co_return;
    }
}
