// SPDX-License-Identifier: MIT
// A voice session and a store that play a script and write every call into one journal, so a
// test sees the order of a check-in's steps.
#pragma once

#include "services/voice_session.h"
#include "utils/async.h"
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
    bool holdStart = false;  // start waits until releaseStart()
    bool holdStop = false;   // stopAndTranscribe waits until releaseStop()
    std::int64_t speech = 3000;
    std::optional<QString> clipPath = QStringLiteral("/nonexistent/clip.opus");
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

    QCoro::Task<bool> start(std::optional<BaselineSet> frameBaseline) override
    {
        ++starts;
        startBaseline = std::move(frameBaseline);
        journal->add(QStringLiteral("start"));
        if (holdStart) co_await _startGate.wait();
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
        co_return CapturedClip{std::nullopt, clipPath};
    }
    QCoro::Task<std::optional<VoiceSignals>> buildAcousticSignals(std::int64_t id) override
    {
        journal->add(QStringLiteral("buildAcousticSignals %1").arg(id));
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

    std::int64_t nextId = 41;
    bool snapshotsFail = false;
    QString failAt;  // a call name that throws
    std::optional<QString> insertedClip;
    QString storedFrames;
    std::optional<Json> storedQualification;
    std::vector<Json> previous;
    std::shared_ptr<CheckInJournal> journal;

    QCoro::Task<std::vector<FeatureSnapshot>> fetchRecentFeatureSnapshots() override
    {
        journal->add(QStringLiteral("fetchRecentFeatureSnapshots"));
        if (snapshotsFail) throw std::runtime_error("database locked");
        co_return std::vector<FeatureSnapshot>{};
    }
    QCoro::Task<std::int64_t> insertRawObservation(QString transcript, std::optional<QString> clip) override
    {
        step(QStringLiteral("insertRawObservation"));
        EXPECT_TRUE(transcript.isEmpty());
        insertedClip = clip;
        co_return nextId;
    }
    QCoro::Task<> applyVoiceSignals(VoiceSignals signals) override
    {
        step(QStringLiteral("applyVoiceSignals %1").arg(signals.observationId));
        co_return;
    }
    QCoro::Task<> setObservationFrames(std::int64_t id, QString framesJson) override
    {
        step(QStringLiteral("setObservationFrames %1").arg(id));
        storedFrames = framesJson;
        co_return;
    }
    QCoro::Task<std::vector<Json>> fetchPreviousInterventionQualifications(std::int64_t id) override
    {
        step(QStringLiteral("fetchPreviousInterventionQualifications %1").arg(id));
        co_return std::vector<Json>(previous);
    }
    QCoro::Task<> setInterventionQualification(std::int64_t id, Json qualification) override
    {
        step(QStringLiteral("setInterventionQualification %1").arg(id));
        storedQualification = qualification;
        co_return;
    }

private:
    void step(const QString &call)
    {
        journal->add(call);
        if (!failAt.isEmpty() && call.startsWith(failAt)) throw std::runtime_error("disk full");
    }
};
