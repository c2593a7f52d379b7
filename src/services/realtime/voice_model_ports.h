// SPDX-License-Identifier: MIT
// The model services a live session consults, behind small interfaces so that tests can
// replace them: speech-activity detection, the speaker gate (is this the owner's voice?) and
// the affect model. `live()` gives the process-wide services. Loop-affine.
#pragma once

#include "services/affect/av_result.h"
#include "services/vad/speech_window.h"

#include <QByteArray>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class SpeakerGatePort
{
public:
    virtual ~SpeakerGatePort() = default;
    virtual bool hasVoiceprint() const = 0;
    // Similarity of canonical samples to the voiceprint (0.3 and up = the owner), or none.
    virtual QCoro::Task<std::optional<double>> similarityProcessed(std::vector<float> samples) = 0;
    virtual QCoro::Task<> warmUp() = 0;

    static std::shared_ptr<SpeakerGatePort> live();
};

class AffectPort
{
public:
    virtual ~AffectPort() = default;
    // One estimate of canonical samples, or none.
    virtual QCoro::Task<std::optional<AvResult>> analyze(std::vector<float> samples) = 0;
    virtual QCoro::Task<> warmUp() = 0;

    static std::shared_ptr<AffectPort> live();
};

class SpeechActivityPort
{
public:
    virtual ~SpeechActivityPort() = default;
    virtual QCoro::Task<bool> ensureReady() = 0;
    virtual void startUtterance() = 0;
    virtual void feed(const QByteArray &chunk) = 0;
    // Scores the tail and sets the speech window. Errors propagate.
    virtual QCoro::Task<> endUtterance() = 0;
    virtual std::optional<SpeechWindow> speechWindow() const = 0;
    // While listening: from the first speech segment found to the end of the latest one; none
    // before the first (or when the detector does not tell).
    virtual std::optional<SpeechWindow> speechSoFar() const { return std::nullopt; }

    static std::shared_ptr<SpeechActivityPort> live();
};
