// SPDX-License-Identifier: MIT
#include "services/realtime/voice_model_ports.h"

#include "services/affect/arvomini_service.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/vad/speech_vad_service.h"

namespace {
// Forwards to the process-wide speaker gate and looks it up again on each call, so the port itself
// holds no state.
class LiveSpeakerGate : public SpeakerGatePort
{
public:
    bool hasVoiceprint() const override { return SpeakerGateService::instance()->isEnrolled(); }
    QCoro::Task<std::optional<double>> similarityProcessed(std::vector<float> samples) override
    {
        // Copying the shared pointer keeps the gate alive while the call is suspended. The samples
        // live in this coroutine's frame, so the span the gate receives stays valid until the
        // await ends.
        auto gate = SpeakerGateService::instance();
        co_return co_await gate->similarityProcessed(samples);
    }
    QCoro::Task<> warmUp() override
    {
        auto gate = SpeakerGateService::instance();
        // The voiceprint has to be loaded first: the gate's warmUp returns at once without one,
        // and the model would stay unopened.
        co_await gate->init();
        co_await gate->warmUp();
    }
};

class LiveAffect : public AffectPort
{
public:
    QCoro::Task<std::optional<AvResult>> analyze(std::vector<float> samples) override
    {
        auto service = ArvominiService::instance();
        // Awaited here, not just returned, so that the by-value samples outlive the analysis.
        co_return co_await service->analyze(samples);
    }
    QCoro::Task<> warmUp() override
    {
        auto service = ArvominiService::instance();
        co_await service->warmUp();
    }
};

class LiveSpeechActivity : public SpeechActivityPort
{
public:
    // No coroutine of its own: the service's task goes straight to the caller.
    QCoro::Task<bool> ensureReady() override { return SpeechVadService::instance().ensureReady(); }
    void startUtterance() override { SpeechVadService::instance().startUtterance(); }
    void feed(const QByteArray &chunk) override { SpeechVadService::instance().feed(chunk); }
    QCoro::Task<> endUtterance() override { return SpeechVadService::instance().endUtterance(); }
    std::optional<SpeechWindow> speechWindow() const override { return SpeechVadService::instance().speechWindow(); }
    std::optional<SpeechWindow> speechSoFar() const override { return SpeechVadService::instance().speechSoFar(); }
};
} // namespace

std::shared_ptr<SpeakerGatePort> SpeakerGatePort::live()
{
    // Made on the first call and shared by later callers; the language makes this initialisation
    // thread-safe.
    static const auto port = std::make_shared<LiveSpeakerGate>();
    return port;
}

std::shared_ptr<AffectPort> AffectPort::live()
{
    static const auto port = std::make_shared<LiveAffect>();
    return port;
}

std::shared_ptr<SpeechActivityPort> SpeechActivityPort::live()
{
    static const auto port = std::make_shared<LiveSpeechActivity>();
    return port;
}
