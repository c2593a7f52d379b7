// SPDX-License-Identifier: MIT
// A voice session and a store that play a script and write every call into one journal, so a
// test sees the order of a check-in's steps.
#pragma once

#include "services/voice/voice_session.h"
#include "utils/async/async.h"
#include "widgets/shell/check_in_store.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <stdexcept>

// Readable failure output for journal comparisons.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

struct CheckInJournal {
    QStringList calls;
    void add(const QString &call) { calls << call; }
    qsizetype indexOf(const QString &call) const { return calls.indexOf(call); }
};

class ScriptedVoiceSession : public IVoiceSession
{
public:
    explicit ScriptedVoiceSession(std::shared_ptr<CheckInJournal> journal) : journal(std::move(journal)) {}

    // Script
    bool startResult = true;
    VoiceStartFailure failure = VoiceStartFailure::permission;  // after a false start
    bool holdStart = false;  // start waits until releaseStart()
    bool holdStop = false;   // stopAndTranscribe waits until releaseStop()
    std::int64_t speech = 3000;
    std::optional<QString> clipPath = QStringLiteral("/nonexistent/clip.opus");
    std::exception_ptr clipError;      // the stop's failure (no clip then)
    std::exception_ptr startError;     // thrown by start
    std::exception_ptr signalsError;   // thrown by buildAcousticSignals
    std::vector<Json> frames{Json{{"t", 0}, {"m", Json::object()}, {"cov", 1.0}, {"vad", 1.0}, {"q", 1.0}}};
    std::optional<VoiceSignals> signals = VoiceSignals{};
    std::int64_t durationMs = 12345;
    RealtimeFrame frame;
    std::vector<double> levels = std::vector<double>(32, 0.0);

    // Seen
    VoiceInputState current = VoiceInputState::idle;
    int starts = 0, stops = 0, cancels = 0, disposes = 0;
    std::optional<BaselineSet> startBaseline;
    std::shared_ptr<CheckInJournal> journal;

    void releaseStart() { _startGate.wakeAll(); }
    void releaseStop() { _stopGate.wakeAll(); }
    void setFrame(RealtimeFrame f)
    {
        frame = std::move(f);
        Q_EMIT liveFrameChanged();
    }

    VoiceInputState state() const override { return current; }
    RealtimeFrame liveFrame() const override { return frame; }
    std::vector<double> waveLevels() const override { return levels; }
    std::int64_t speechMs() const override { return speech; }
    std::vector<Json> liveFrames() const override { return frames; }
    std::int64_t recordedDurationMs() const override { return durationMs; }
    VoiceStartFailure startFailure() const override { return startResult ? VoiceStartFailure::none : failure; }
    // The microphone goes away mid-session, as the capture reports it.
    void loseMicrophone() { Q_EMIT captureLost(QStringLiteral("no audio for 3 s — the microphone stopped")); }
    // Another microphone took over and the session goes on through it.
    void changeInput(const QString &label) { Q_EMIT inputChanged(label); }

    QCoro::Task<bool> start(std::optional<BaselineSet> frameBaseline) override
    {
        ++starts;
        startBaseline = std::move(frameBaseline);
        journal->add(QStringLiteral("start"));
        if (holdStart) co_await _startGate.wait();
        if (startError) std::rethrow_exception(startError);
        if (startResult) current = VoiceInputState::recording;
        Q_EMIT changed();
        co_return startResult;
    }
    QCoro::Task<CapturedClip> stopAndTranscribe() override
    {
        ++stops;
        journal->add(QStringLiteral("stopAndTranscribe"));
        current = VoiceInputState::transcribing;
        if (holdStop) co_await _stopGate.wait();
        current = VoiceInputState::idle;
        co_return CapturedClip{std::nullopt, clipError ? std::nullopt : clipPath, clipError};
    }
    QCoro::Task<std::optional<VoiceSignals>> buildAcousticSignals(std::int64_t id) override
    {
        journal->add(QStringLiteral("buildAcousticSignals %1").arg(id));
        if (signalsError) std::rethrow_exception(signalsError);
        std::optional<VoiceSignals> out = signals;
        if (out) out->observationId = id;
        co_return out;
    }
    QCoro::Task<> cancel() override
    {
        ++cancels;
        journal->add(QStringLiteral("cancel"));
        current = VoiceInputState::idle;
        co_return;
    }
    void dispose() override
    {
        ++disposes;
        journal->add(QStringLiteral("dispose"));
    }

private:
    Waiters _startGate, _stopGate;
};

class RecordingCheckInStore : public CheckInStore
{
public:
    explicit RecordingCheckInStore(std::shared_ptr<CheckInJournal> journal) : journal(std::move(journal)) {}

    bool snapshotsFail = false;
    std::shared_ptr<CheckInJournal> journal;

    QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots() override
    {
        journal->add(QStringLiteral("fetchRecentFeatureSnapshots"));
        if (snapshotsFail) throw std::runtime_error("database locked");
        co_return std::vector<FeatureSnapshot>{};
    }
};

// The check-in's one write, journalled as "saveCheckIn": keeps what it was given (the
// qualification is computed over `previous`, as inside the store's transaction) and gives row
// 41, or throws `failWith`.
struct RecordingCheckInWrite {
    explicit RecordingCheckInWrite(std::shared_ptr<CheckInJournal> journal) : journal(std::move(journal)) {}

    std::int64_t nextId = 41;
    std::exception_ptr failWith;
    std::vector<Json> previous;
    std::optional<CheckInRows> stored;
    std::optional<Json> storedQualification;
    std::shared_ptr<CheckInJournal> journal;

    std::function<QCoro::Task<SavedCheckInRow>(CheckInRows)> asWrite()
    {
        return [this](CheckInRows rows) -> QCoro::Task<SavedCheckInRow> {
            journal->add(QStringLiteral("saveCheckIn"));
            EXPECT_TRUE(rows.description.isEmpty());
            if (failWith) std::rethrow_exception(failWith);
            storedQualification = rows.qualification ? rows.qualification(previous) : std::nullopt;
            stored = std::move(rows);
            co_return SavedCheckInRow{nextId, QStringLiteral("uuid-%1").arg(nextId)};
        };
    }
};
