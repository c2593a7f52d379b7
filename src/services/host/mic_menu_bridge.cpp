// SPDX-License-Identifier: MIT
#include "services/host/mic_menu_bridge.h"

#include "services/voice/audio_recording_service.h"

// Lets the host list the microphones and choose one: install sets the handler, which passes each
// request to AudioRecordingService and turns the answer into JSON.
void MicMenuBridge::install()
{
    HostChannel::mic().setMethodCallHandler(&MicMenuBridge::_handle);
}

QCoro::Task<Json> MicMenuBridge::_handle(QString method, Json args)
{
    if (method == QLatin1String("list")) {
        AudioRecordingService lister;
        const std::vector<MicDevice> devices = co_await lister.listInputDevices();
        const std::optional<MicDevice> selected = co_await AudioRecordingService::selectedInputDevice();
        Json list = Json::array();
        for (const MicDevice &d : devices) list.push_back(Json{{"id", d.id.toStdString()}, {"label", d.label.toStdString()}});
        // The choice is fetched separately from the list and not matched against it here; without
        // a choice "selected" is null.
        co_return Json{{"devices", list}, {"selected", selected ? Json(selected->id.toStdString()) : Json(nullptr)}};
    }
    if (method == QLatin1String("set")) {
        if (!args.is_null() && !args.is_string())
            throw HostChannelError::invalidArgument(QStringLiteral("MicMenuBridge: set takes a text id or null"));
        // A null argument leaves the id unset, and that unset id is passed on as the choice.
        std::optional<QString> id;
        if (args.is_string()) id = QString::fromStdString(args.get<std::string>());
        co_await AudioRecordingService::setInputDeviceById(id);
        co_return Json(nullptr);
    }
    throw HostChannelError::notImplemented(QStringLiteral("MicMenuBridge: ") + method);
}
