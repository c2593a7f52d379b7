// SPDX-License-Identifier: MIT
// Stand-ins for the model services a voice session consults: speech detection that reports a
// set window (none: no speech), a gate with no voiceprint (every window counts as the owner's)
// and an affect model that never answers.
#pragma once

#include "services/realtime/voice_model_ports.h"
#include "services/voice/voice_input_controller.h"

#include <memory>

#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

class ScriptedVad : public SpeechActivityPort
{
public:
    bool endFails = false;
    std::optional<SpeechWindow> window;
    QCoro::Task<bool> ensureReady() override { co_return true; }
    void startUtterance() override {}
    void feed(const QByteArray &) override {}
    QCoro::Task<> endUtterance() override
    {
        if (endFails) throw std::runtime_error("drain failed");
        co_return;
    }
    std::optional<SpeechWindow> speechWindow() const override { return window; }
};

class UnenrolledGate : public SpeakerGatePort
{
public:
    bool hasVoiceprint() const override { return false; }
    QCoro::Task<std::optional<double>> similarityProcessed(std::vector<float>) override { co_return std::nullopt; }
    QCoro::Task<> warmUp() override { co_return; }
};

class NoAffect : public AffectPort
{
public:
    QCoro::Task<std::optional<AvResult>> analyze(std::vector<float>) override { co_return std::nullopt; }
    QCoro::Task<> warmUp() override { co_return; }
};

// A voice session's models as these stand-ins: `vad` finds the speech, no voiceprint, no
// affect; the canonical audio is the capture as it is, and a segment carries no features.
inline VoiceInputDeps standInVoiceInput(std::shared_ptr<ScriptedVad> vad)
{
    VoiceInputDeps voice;
    voice.vad = std::move(vad);
    voice.engine.speaker = std::make_shared<UnenrolledGate>();
    voice.engine.affect = std::make_shared<NoAffect>();
    voice.engine.canonical = [](std::span<const float> s) { return std::vector<float>(s.begin(), s.end()); };
    voice.engine.segmentFeatures = [](std::vector<std::uint8_t>) { return VoiceSignals{}; };
    voice.clipAffect = nullptr;
    return voice;
}
