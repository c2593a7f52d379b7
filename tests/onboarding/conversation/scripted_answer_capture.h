// SPDX-License-Identifier: MIT
// A voice capture that plays a script: each start gives `startResult` after `startDelay`, each
// stop gives the next clip path of `clips` (none past the end; a throw for `kStopFails`) after
// `stopDelay`. Delays run on the scene clock. Every call is logged in order.
#pragma once

#include "onboarding/conversation/answer_capture.h"
#include "onboarding/common/scene_clock.h"

#include <QStringList>

#include <chrono>
#include <deque>
#include <optional>
#include <stdexcept>

struct CaptureScript {
    static inline const QString kStopFails = QStringLiteral("<stop fails>");
    bool startResult = true;
    std::deque<bool> startResults; // per start, before `startResult`
    std::chrono::milliseconds startDelay{0};
    std::chrono::milliseconds stopDelay{0};
    std::deque<std::optional<QString>> clips;
    QStringList calls;
    int starts() const { return int(calls.count(QStringLiteral("start"))); }
    int stops() const { return int(calls.count(QStringLiteral("stop"))); }
};

class ScriptedAnswerCapture final : public AnswerCapture
{
public:
    explicit ScriptedAnswerCapture(std::shared_ptr<CaptureScript> script) : _script(std::move(script)) {}

    static Factory factory(std::shared_ptr<CaptureScript> script)
    {
        return [script](std::shared_ptr<AudioRecordingService>) { return std::make_shared<ScriptedAnswerCapture>(script); };
    }

    QCoro::Task<bool> start() override
    {
        auto script = _script;
        script->calls << QStringLiteral("start");
        bool result = script->startResult;
        if (!script->startResults.empty()) {
            result = script->startResults.front();
            script->startResults.pop_front();
        }
        if (script->startDelay.count() > 0) co_await SceneClock::sleep(script->startDelay);
        co_return result;
    }
    QCoro::Task<CapturedClip> stopAndTranscribe() override
    {
        auto script = _script;
        script->calls << QStringLiteral("stop");
        std::optional<QString> clip;
        if (!script->clips.empty()) {
            clip = script->clips.front();
            script->clips.pop_front();
        }
        if (script->stopDelay.count() > 0) co_await SceneClock::sleep(script->stopDelay);
        if (clip == CaptureScript::kStopFails) throw std::runtime_error("encoder failed");
        co_return CapturedClip{std::nullopt, clip, nullptr};
    }
    QCoro::Task<> cancel() override
    {
        _script->calls << QStringLiteral("cancel");
        co_return;
    }
    void dispose() override { _script->calls << QStringLiteral("dispose"); }

private:
    std::shared_ptr<CaptureScript> _script;
};
