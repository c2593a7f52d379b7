// SPDX-License-Identifier: MIT
#include "pages/today_cloud_source.h"

#include "services/sync/restore_service.h"
#include "services/sync/voice_download_engine.h"
#include "utils/lifetime/service_instance.h"

#include <QPointer>

#include <memory>

// Relays the download engine's clip count as a signal and runs pulls from the backup. Each
// `instance()` call checks which notifier the engine has now, so a replaced engine is picked up at
// the next call.
TodayCloudSource &TodayCloudSource::instance()
{
    TodayCloudSource &source = ServiceInstance<TodayCloudSource>::get();
    source._followRestoredClips();
    return source;
}

void TodayCloudSource::_followRestoredClips()
{
    ClipCountNotifier &notifier = VoiceDownloadEngine::instance().restoredCount();
    if (_notifier == &notifier) return;
    // An old notifier that is still alive would otherwise keep triggering `restoredCountChanged`.
    if (_notifier) disconnect(_notifier, nullptr, this, nullptr);
    _notifier = &notifier;
    connect(&notifier, &ClipCountNotifier::changed, this, [this](int) { Q_EMIT restoredCountChanged(); });
}

QCoro::Task<std::int64_t> TodayCloudSource::pullNew()
{
    // The service lives until its pull has ended.
    const auto service = std::make_shared<RestoreService>();
    co_return (co_await service->pullNew()).written;
}
