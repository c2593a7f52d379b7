// SPDX-License-Identifier: MIT
// velsa-cli sound [ROUNDS [EVERY_MS]]: what the app's audio layers find, ROUNDS times (default 1)
// EVERY_MS apart (default 500), one JSON line a round: whether the sound server answers, the
// input devices, whether a play would find an output, and how many bytes 300 ms of capture from
// the default input gave (0 when the start failed, with "capture_error"). For a sound server that
// starts or stops while the process runs.
#include "cli.h"

#include "platform/audio/audio_capture_qt.h"
#include "platform/audio/audio_player_qt.h"
#include "platform/audio/sound_server.h"

#include <QCoroTimer>

#include <chrono>
#include <cstdio>

namespace {
QCoro::Task<Json> oneRound()
{
    Json round{{"server", soundServerReachable()}};
    QtAudioCapture capture;
    const std::vector<MicDevice> inputs = co_await capture.listInputDevices();
    Json names = Json::array();
    for (const MicDevice &d : inputs) names.push_back(d.id.toStdString());
    round["inputs"] = names;
    round["output"] = QtAudioPlayer().hasOutputDevice();
    qint64 bytes = 0;
    try {
        co_await capture.start(CaptureConfig{}, [&bytes](const QByteArray &chunk) { bytes += chunk.size(); }, nullptr);
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        co_await capture.stop();
    } catch (const std::exception &e) {
        round["capture_error"] = e.what();
    }
    round["captured_bytes"] = bytes;
    co_return round;
}
} // namespace

static const CliCommand soundCommand{
    {"sound", "sound [ROUNDS [EVERY_MS]]", "what the audio layers find, once a round: server, inputs, output, a short capture"},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        const int rounds = args.size() > 0 ? args[0].toInt() : 1;
        const int everyMs = args.size() > 1 ? args[1].toInt() : 500;
        if (rounds < 1 || everyMs < 0) co_return cliError(QStringLiteral("usage: sound [ROUNDS [EVERY_MS]]"));
        for (int i = 0; i < rounds; ++i) {
            if (i > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(everyMs));
            const Json round = co_await oneRound();
            std::printf("%s\n", round.dump().c_str());
            std::fflush(stdout);
        }
        co_return 0;
    }};
