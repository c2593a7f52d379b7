// SPDX-License-Identifier: MIT
#include "resets/player/reset_player_state.h"

#include "platform/system/keep_awake.h"
#include "resets/player/reset_voice.h"
#include "services/checkin/check_in_activity.h"
#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/text/time.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// Drives the two reset pages: user controls go to a runner, and the runner's changes come back as
// changed(), on which the page rereads its properties. The timed player feeds ticker time into its
// runner, while the grounding page moves on by taps. Both share the base class's exercise, finish
// time, and leaving and paused flags, and both use the process-wide voice. The exercise id has to
// be set before setUp, which builds the wiring once. A check-in reaches either page through the
// hold registered in the base constructor.
std::shared_ptr<KeepAwake> &keepAwakeOverride()
{
    static std::shared_ptr<KeepAwake> override;
    return override;
}

// The override is looked up on each call, so a test can install one at any time. The system object
// is made on the first call that finds no override, and is then kept for the life of the process.
KeepAwake &keepAwake()
{
    if (keepAwakeOverride()) return *keepAwakeOverride();
    static const std::shared_ptr<KeepAwake> system = KeepAwake::system();
    return *system;
}

QDateTime localNow() { return Clock::now().toLocalTime(); }
} // namespace

void setResetKeepAwakeForTest(std::shared_ptr<KeepAwake> keepAwake) { keepAwakeOverride() = std::move(keepAwake); }

// Clamps before rounding, so 0.126 reads as 13 percent and 1.2 as 100 percent.
QString resetProgressText(double progress)
{
    const int percent = int(std::lround(std::clamp(progress, 0.0, 1.0) * 100));
    return QStringLiteral("%1 percent through this reset").arg(percent);
}

double resetEdgeProgress(const ResetExercise &exercise, const ResetFrame &frame)
{
    // The index is checked before it is used, so a frame that is not running, or has no matching
    // phase, gives 0.
    if (frame.status != ResetStatus::running || frame.phaseIndex < 0 || frame.phaseIndex >= int(exercise.phases.size()))
        return 0;
    const ResetPhase &phase = exercise.phases[std::size_t(frame.phaseIndex)];
    if (phase.seconds <= 0) return 0;
    bool ok = false;
    double countdown = frame.countdown.toDouble(&ok);
    // A countdown that is not a number counts as the full phase, which gives 0. With a 4 second
    // phase, "3" gives 1 - 3/4 = 0.25 and "1" gives 0.75.
    if (!ok) countdown = phase.seconds;
    return std::clamp(1 - countdown / phase.seconds, 0.0, 1.0);
}

// ---- shared ----

ResetPageStateBase::ResetPageStateBase(QObject *parent) : QObject(parent)
{
    connect(&ResetVoice::instance(), &ResetVoice::enabledChanged, this, &ResetPageStateBase::voiceChanged);
    CheckInActivity &activity = CheckInActivity::instance();
    // The hold keeps a guarded pointer, not a bare this, and hold() takes its own copy, so a hold
    // that runs after the page is gone does nothing. The token lets the destructor take the hold
    // out again.
    _holdToken = activity.addHold([self = QPointer(this)] { return hold(self); });
    connect(&activity, &CheckInActivity::openChanged, this, &ResetPageStateBase::checkInOpenChanged);
}

ResetPageStateBase::~ResetPageStateBase() { CheckInActivity::instance().removeHold(_holdToken); }

bool ResetPageStateBase::checkInOpen() const { return CheckInActivity::instance().isOpen(); }

QCoro::Task<> ResetPageStateBase::hold(QPointer<ResetPageStateBase> self)
{
    if (self) co_await self->holdForCheckIn();
}

// Begin and Resume ask this first, before they change any state, so a refused press leaves the
// page as it was.
bool ResetPageStateBase::startRefused() const
{
    if (!checkInOpen()) return false;
    logInfo("⏸️", "resets", QStringLiteral("%1 not started: a check-in is recording").arg(exerciseId()));
    return true;
}

void ResetPageStateBase::logPaused() const
{
    logInfo("⏸️", "resets", QStringLiteral("%1 paused for a check-in").arg(exerciseId()));
}

// An unknown id leaves no exercise: loaded() turns false, exerciseId() reads empty and setUp does
// nothing. The signal is sent in that case too, so the page drops the old texts.
void ResetPageStateBase::setExerciseId(const QString &id)
{
    if (_exercise && _exercise->id == id) return;
    _exercise = resetById(id);
    if (!_exercise) logWarning("⚠️", "resets", QStringLiteral("no exercise with id %1").arg(id));
    Q_EMIT exerciseChanged();
}

bool ResetPageStateBase::voiceEnabled() const { return ResetVoice::instance().enabled(); }

void ResetPageStateBase::toggleVoice()
{
    ResetVoice &voice = ResetVoice::instance();
    voice.setEnabled(!voice.enabled());
    // Turning the voice on plays nothing by itself; the next cue is the first one heard.
    if (!voice.enabled()) spawn(voice.stop(), "reset voice stop");
}

// When the user checks in before the exercise has finished, there is no finish time and the
// current time stands in for it.
ResetHandoff ResetPageStateBase::handoff() const
{
    return ResetHandoff{exerciseId(), _completedAt.value_or(localNow())};
}

QCoro::Task<> ResetPageStateBase::stopAudioForLeaving() { co_await ResetVoice::instance().stop(); }

void ResetPageStateBase::pop(const QVariant &result)
{
    if (popForTest) popForTest(result);
    else Navigator::instance().pop(result);
}

void ResetPageStateBase::close()
{
    if (_leaving) return;
    // close() and checkIn() share this flag and nothing here clears it, so the first of them wins
    // and a double press pops only one page.
    _leaving = true;
    QPointer<ResetPageStateBase> self(this);
    spawn([](QPointer<ResetPageStateBase> self) -> QCoro::Task<> {
        co_await self->stopAudioForLeaving();
        // The page can be destroyed while the audio stop is awaited, so the pointer is tested
        // again before the pop.
        if (self) self->pop(QVariant());
    }(self),
          "reset close");
}

void ResetPageStateBase::checkIn()
{
    if (_leaving) return;
    _leaving = true;
    QPointer<ResetPageStateBase> self(this);
    spawn([](QPointer<ResetPageStateBase> self) -> QCoro::Task<> {
        co_await self->stopAudioForLeaving();
        // The hand-over is built after the audio has stopped, so a missing finish time is filled
        // in at this moment, not at the press.
        if (self) self->pop(QVariant::fromValue(self->handoff()));
    }(self),
          "reset check-in");
}

// ---- timed player ----

ResetPlayerState::ResetPlayerState(QObject *parent) : ResetPageStateBase(parent) {}

ResetPlayerState::~ResetPlayerState() { tearDown(); }

// QML calls this once the initial properties are assigned, so the exercise id is already known
// when setUp reads it.
void ResetPlayerState::componentComplete() { setUp(); }

void ResetPlayerState::setUp()
{
    // An existing runner means the wiring is done, so a second call adds no second listener or
    // ticker.
    if (!_exercise || _runner) return;
    _ticker = FrameTicker::create();
    _ticker->setCallback([this](std::chrono::microseconds elapsed) { onTick(elapsed); });
    _runner = std::make_unique<ResetRunner>(*_exercise);
    _runner->onCue = [](const QString &line) { ResetVoice::instance().cue(line); };
    _runner->onFinished = [this] { onFinished(); };
    // Ticks come far more often than visible changes. Only a frame that differs from the last one
    // is kept and announced, which spares the page needless rereads.
    _listener = _runner->addListener([this] {
        const ResetFrame f = _runner->frame();
        if (f == _lastFrame) return;
        _lastFrame = f;
        Q_EMIT changed();
    });
    // The listener only sees later changes, so the starting frame is copied by hand for the
    // properties to read.
    _lastFrame = _runner->frame();
    spawn(ResetVoice::instance().prewarm(_exercise->cues()), "reset prewarm");
    Q_EMIT changed();
}

void ResetPlayerState::tearDown()
{
    if (!_runner) return;
    // The ticker goes first because its callback uses the runner; after this no tick can reach a
    // runner that is being taken down.
    _ticker.reset();
    _runner->removeListener(_listener);
    _runner.reset();
    _lastFrame = ResetFrame{};
    spawn(ResetVoice::instance().stop(), "reset voice stop");
    spawn(ResetAmbience::instance().stop(), "ambience stop");
    setAwake(false);
}

void ResetPlayerState::onTick(std::chrono::microseconds elapsed)
{
    if (!_runner || _paused) return;
    // Elapsed time restarts at zero with each ticker start. A run paused at 12 s and resumed gets
    // 3 s from the ticker and seeks to 15 s.
    _position = _resumedFrom + elapsed;
    _runner->seek(_position);
}

// The runner calls this at its natural end. The voice is left alone so that a closing line can
// finish, while the ambience fades out.
void ResetPlayerState::onFinished()
{
    _completedAt = localNow();
    _ticker->stop();
    spawn(ResetAmbience::instance().stop(), "ambience stop");
    setAwake(false);
}

void ResetPlayerState::setAwake(bool on)
{
    // Repeated calls with the same value never reach the platform, so callers can switch it off
    // from any state.
    if (_awake == on) return;
    _awake = on;
    // Keep-awake is an extra: if switching it throws, the failure is logged and the reset goes on.
    try {
        keepAwake().setActive(on);
    } catch (...) {
        logWarning("⚠️", "resets", "keep-awake switch failed");
    }
}

void ResetPlayerState::toggleRun()
{
    if (!_runner) return;
    // Paused is tested before running because a paused run still has the running status; the other
    // way round, Resume would stop it.
    if (_paused) {
        resume();
        return;
    }
    if (_runner->status() == ResetStatus::running) {
        stopRun();
        return;
    }
    if (startRefused()) return;
    // A new run forgets the earlier finish, so checking in midway does not report the time of the
    // last run.
    _completedAt.reset();
    if (_exercise->ambience) spawn(ResetAmbience::instance().start(), "ambience start");
    // Both offsets return to zero, or a run begun after a resumed one would start partway through.
    _resumedFrom = _position = std::chrono::microseconds(0);
    _runner->begin();
    // Stopping first makes the ticker count from zero even if it was still going.
    _ticker->stop();
    _ticker->start();
    setAwake(true);
    // Sent explicitly because the finish time is not part of the frame that the listener compares.
    Q_EMIT changed();
}

void ResetPlayerState::stopRun()
{
    // A paused run passes this test as well, since pausing leaves the runner's status at running.
    if (!_runner || _runner->status() != ResetStatus::running) return;
    _paused = false;
    _ticker->stop();
    _runner->stop();
    spawn(ResetVoice::instance().stop(), "reset voice stop");
    spawn(ResetAmbience::instance().stop(), "ambience stop");
    setAwake(false);
    Q_EMIT changed();
}

// Freezes the run by stopping the ticker and leaves the runner untouched, so _position keeps the
// place for resume(). Sound is silenced by the caller, holdForCheckIn().
void ResetPlayerState::pause()
{
    if (!_runner || _runner->status() != ResetStatus::running || _paused) return;
    _ticker->stop();
    _paused = true;
    setAwake(false);
    logPaused();
    Q_EMIT changed();
}

void ResetPlayerState::resume()
{
    if (!_paused || startRefused()) return;
    _paused = false;
    // Has to be taken before the ticker starts, as onTick adds the new elapsed time to it.
    _resumedFrom = _position;
    if (_exercise->ambience) spawn(ResetAmbience::instance().start(), "ambience start");
    _ticker->start();
    setAwake(true);
    Q_EMIT changed();
}

QCoro::Task<> ResetPlayerState::holdForCheckIn()
{
    // The clock is halted before any sound is touched, so no tick can raise a new cue while the
    // voice is being stopped.
    pause();
    // Whatever the state: a closing line may still be speaking, an ambience still fading.
    ResetAmbience::instance().silence();
    co_await ResetVoice::instance().stop();
}

void ResetPlayerState::toggleVoice()
{
    ResetPageStateBase::toggleVoice();
    // The base call has already flipped the switch, so this reads the new value. Ambience follows
    // the voice, but comes back only for an exercise that has it and a run that is moving.
    if (!ResetVoice::instance().enabled()) spawn(ResetAmbience::instance().stop(), "ambience stop");
    else if (_exercise && _exercise->ambience && _runner && _runner->status() == ResetStatus::running && !_paused)
        spawn(ResetAmbience::instance().start(), "ambience start");
}

QCoro::Task<> ResetPlayerState::stopAudioForLeaving()
{
    QPointer<ResetPlayerState> self(this);
    co_await ResetVoice::instance().stop();
    if (!self) co_return;
    // The fade-out is started but not awaited, so the page leaves without waiting for it. The
    // service outlives the page and finishes the fade.
    spawn(ResetAmbience::instance().stop(), "ambience stop");
}

QString ResetPlayerState::status() const
{
    switch (frame().status) {
    case ResetStatus::idle: return QStringLiteral("idle");
    case ResetStatus::running: return QStringLiteral("running");
    case ResetStatus::done: return QStringLiteral("done");
    }
    return {};
}

QString ResetPlayerState::progressText() const { return resetProgressText(progress()); }

QString ResetPlayerState::buttonLabel() const
{
    switch (frame().status) {
    case ResetStatus::idle: return QStringLiteral("Begin");
    case ResetStatus::running: return _paused ? QStringLiteral("Resume") : QStringLiteral("Stop");
    case ResetStatus::done: return QStringLiteral("Begin again");
    }
    return {};
}

QString ResetPlayerState::visual() const
{
    if (!_exercise) return {};
    // Keeps what follows the first dot, so a name of the form "Type.value" gives "value".
    return toString(_exercise->visual).section(u'.', 1);
}

double ResetPlayerState::level() const
{
    const ResetFrame &f = frame();
    return f.status == ResetStatus::running ? f.level : 0;
}

// Gives -1 when nothing runs, which the page can tell apart from the first phase, 0.
int ResetPlayerState::side() const
{
    const ResetFrame &f = frame();
    return f.status == ResetStatus::running ? f.phaseIndex : -1;
}

double ResetPlayerState::edgeProgress() const { return _exercise ? resetEdgeProgress(*_exercise, frame()) : 0; }

// Phases are taken in pairs, one row per pair: phases 0 and 1 give row 0, phases 2 and 3 give row
// 1.
int ResetPlayerState::activeRow() const
{
    const ResetFrame &f = frame();
    return f.status == ResetStatus::running && f.phaseIndex >= 0 ? f.phaseIndex / 2 : -1;
}

// The even phase of each pair is the tensing one. An index of -1 gives a remainder of -1, so it
// does not count as tensing.
bool ResetPlayerState::tensing() const { return frame().phaseIndex % 2 == 0; }

bool ResetPlayerState::butterflyActive() const
{
    const ResetFrame &f = frame();
    return f.status == ResetStatus::running && f.phaseIndex >= 0 && !_paused;
}

// ---- grounding ----

ResetGroundingState::ResetGroundingState(QObject *parent) : ResetPageStateBase(parent) {}

ResetGroundingState::~ResetGroundingState()
{
    // The callbacks are cut while this object is still whole, since the runner is a member and is
    // destroyed only after this body.
    _runner.removeListener(_listener);
    _runner.onCue = nullptr;
    _runner.onFinished = nullptr;
    spawn(ResetVoice::instance().stop(), "reset voice stop");
}

void ResetGroundingState::componentComplete() { setUp(); }

void ResetGroundingState::setUp()
{
    // A non-zero listener token marks the wiring as done, as the runner here is a plain member and
    // exists from the start.
    if (!_exercise || _listener) return;
    _runner.onCue = [](const QString &line) { ResetVoice::instance().cue(line); };
    _runner.onFinished = [this] { _completedAt = localNow(); };
    _listener = _runner.addListener([this] { Q_EMIT changed(); });
    spawn(ResetVoice::instance().prewarm(_exercise->cues()), "reset prewarm");
    Q_EMIT changed();
}

void ResetGroundingState::tap()
{
    // Taps are the only thing that moves this page on, so dropping them while paused is what holds
    // it still for a check-in.
    if (_runner.status() == GroundingStatus::running && !_paused) _runner.tap();
}

void ResetGroundingState::toggleRun()
{
    if (_paused) {
        if (startRefused()) return;
        // There is no clock to restart: clearing the flag lets taps count again from the same
        // step.
        _paused = false;
        Q_EMIT changed();
        return;
    }
    if (_runner.status() == GroundingStatus::running) {
        stopRun();
        return;
    }
    if (startRefused()) return;
    _completedAt.reset();
    _runner.begin();
}

void ResetGroundingState::stopRun()
{
    if (_runner.status() != GroundingStatus::running) return;
    _paused = false;
    _runner.stop();
    spawn(ResetVoice::instance().stop(), "reset voice stop");
}

QCoro::Task<> ResetGroundingState::holdForCheckIn()
{
    // Pausing comes before the awaited stop, so taps are already ignored while the voice falls
    // silent. The stop runs in any state because a closing line may still be playing.
    if (_runner.status() == GroundingStatus::running && !_paused) {
        _paused = true;
        logPaused();
        Q_EMIT changed();
    }
    co_await ResetVoice::instance().stop();
}

void ResetGroundingState::toggleVoice() { ResetPageStateBase::toggleVoice(); }

QString ResetGroundingState::status() const
{
    switch (_runner.status()) {
    case GroundingStatus::idle: return QStringLiteral("idle");
    case GroundingStatus::running: return QStringLiteral("running");
    case GroundingStatus::done: return QStringLiteral("done");
    }
    return {};
}

QString ResetGroundingState::title() const
{
    // The runner's current sense is read only while running; before and after a run the texts come
    // from here and from the exercise.
    return _runner.status() == GroundingStatus::running ? _runner.sense().title : QStringLiteral("Ready");
}

QString ResetGroundingState::body() const
{
    if (_runner.status() == GroundingStatus::running) return _runner.sense().hint;
    return _exercise ? _exercise->hint : QString();
}

QString ResetGroundingState::progressText() const { return resetProgressText(progress()); }

QString ResetGroundingState::buttonLabel() const
{
    switch (_runner.status()) {
    case GroundingStatus::idle: return QStringLiteral("Begin");
    case GroundingStatus::running: return _paused ? QStringLiteral("Resume") : QStringLiteral("Stop");
    case GroundingStatus::done: return QStringLiteral("Begin again");
    }
    return {};
}
