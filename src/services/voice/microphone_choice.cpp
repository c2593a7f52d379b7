// SPDX-License-Identifier: MIT
#include "services/voice/microphone_choice.h"

#include "utils/files/atomic_file.h"
#include "utils/text/json.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Keeps one microphone choice for the whole process, in memory and in a small JSON file. The file
// is read on the first look-up, and setting a choice updates memory first and the file second.
std::optional<MicDevice> g_device;
bool g_deviceLoaded = false;

QString micInputFile()
{
    return AppPaths::appSupportFile(QStringLiteral("mic_input.json"));
}

void ensureLoaded()
{
    if (g_deviceLoaded) return;
    // Set before reading, so a missing or malformed file counts as no choice and is not read
    // again.
    g_deviceLoaded = true;
    QFile file(micInputFile());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    const auto json = parseJson(file.readAll().toStdString());
    if (!json || !json->is_object()) return;
    const auto id = json->find("id");
    const auto label = json->find("label");
    if (id == json->end() || label == json->end() || !id->is_string() || !label->is_string()) return;
    g_device = MicDevice{QString::fromStdString(id->get<std::string>()), QString::fromStdString(label->get<std::string>())};
}
} // namespace

std::optional<MicDevice> MicrophoneChoice::selected()
{
    ensureLoaded();
    return g_device;
}

void MicrophoneChoice::set(std::optional<MicDevice> device)
{
    // Marks the choice as loaded, so a later look-up cannot replace it with the file's older
    // content.
    g_deviceLoaded = true;
    g_device = device;
    const QString path = micInputFile();
    if (!device) {
        if (QFileInfo::exists(path)) QFile::remove(path);
        return;
    }
    const Json json{{"id", device->id.toStdString()}, {"label", device->label.toStdString()}};
    try {
        writeFileAtomically(path, QByteArray::fromStdString(json.dump()));
    } catch (const std::exception &e) {
        // The choice still holds in memory until the process ends.
        logWarning("⚠️", "mic", QStringLiteral("microphone choice not saved: %1").arg(QString::fromUtf8(e.what())));
    }
}

// An empty or unknown id, or a failed listing, ends as no choice, which also removes the saved
// file.
QCoro::Task<> MicrophoneChoice::setById(std::optional<QString> id, std::unique_ptr<AudioCapture> capture)
{
    std::optional<MicDevice> found;
    if (id && !id->isEmpty() && capture) {
        try {
            const auto devices = co_await capture->listInputDevices();
            for (const MicDevice &d : devices) {
                if (d.id == *id) {
                    found = d;
                    break;
                }
            }
        } catch (const std::exception &) {
        }
    }
    set(found);
}

// The saved file stays, so the next look-up reads it again.
void MicrophoneChoice::resetForTest()
{
    g_device.reset();
    g_deviceLoaded = false;
}
