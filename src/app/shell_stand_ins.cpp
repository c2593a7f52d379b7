// SPDX-License-Identifier: MIT
#include "app/shell_stand_ins.h"

#include "utils/log.h"

// Answers the shell's calls for upload, download, restore, profile sync, account deletion and
// updates without reaching a server: the tasks log a line or read a value, then finish without
// suspending. Two pieces of state last for the process, the restored-clips counter and the update
// switch, both held in function-local statics.
QCoro::Task<> VoiceUploadEngineStandIn::requestUpload()
{
    logLine("☁️", "voice-upload", "clip upload not built yet — nothing sent");
    co_return;
}

RestoredClipsCounter &VoiceDownloadEngineStandIn::restoredCount()
{
    static RestoredClipsCounter counter;
    return counter;
}

QCoro::Task<> VoiceDownloadEngineStandIn::requestDownload()
{
    logLine("☁️", "voice-download", "clip download not built yet — nothing fetched");
    co_return;
}

QCoro::Task<std::int64_t> RestoreServiceStandIn::pullNew()
{
    logLine("☁️", "restore", "restore not built yet — nothing pulled");
    co_return 0;
}

QCoro::Task<> ProfileSyncServiceStandIn::pushVoiceprint()
{
    logLine("☁️", "profile", "profile sync not built yet — voiceprint stays on this device");
    co_return;
}

QCoro::Task<AccountDeletionOutcome> AccountDeletionServiceStandIn::deleteAccount()
{
    logLine("🗑️", "account", "account deletion not built yet — nothing deleted");
    // Reports a failure outcome, so a caller does not take the account for deleted.
    co_return AccountDeletionOutcome::server;
}

namespace {
// Shared by the getter and the setter below. It lives in memory only, so each run starts with the
// switch on.
bool &autoUpdateSwitch()
{
    static bool on = true;
    return on;
}
} // namespace

QCoro::Task<bool> AutoUpdateSwitchStandIn::isEnabled()
{
    co_return autoUpdateSwitch();
}

QCoro::Task<> AutoUpdateSwitchStandIn::setEnabled(bool enabled)
{
    autoUpdateSwitch() = enabled;
    logLine("⬆️", "update", enabled ? "automatic updates on (self-update not built yet)" : "automatic updates off");
    co_return;
}

void AnalyticsSessionStandIn::touchSession() {}

void AnalyticsSessionStandIn::flush() {}
