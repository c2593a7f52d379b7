// SPDX-License-Identifier: MIT
// Reads the appcast feed (RSS items with a "sparkle:version" element or enclosure attribute),
// takes the newest item and compares it with the running version, and logs what it found. It
// never downloads, installs or runs anything.
#pragma once

#include "platform/http/http_client.h"
#include "platform/update/update_facility.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

struct AppcastItem {
    QString version;
    QString title;
    QString downloadUrl;
};

// The item with the highest version; none when the feed holds no versioned item. An item whose
// version is over 64 characters is skipped (logged). Throws std::runtime_error when the text
// is not well-formed XML.
std::optional<AppcastItem> parseAppcast(const QByteArray &xml);
// Dotted numeric comparison ("1.10" > "1.9"; missing parts count as 0; a non-numeric part
// compares as text): negative, 0 or positive.
int compareVersions(const QString &a, const QString &b);

struct UpdateCheckResult {
    std::optional<AppcastItem> latest;
    bool newer = false;  // the latest item is newer than the running version
};

class AppcastUpdateFacility : public UpdateFacility
{
public:
    // The feed's answer: a feed of many items with their notes is some hundred kilobytes; 2 MiB
    // in 30 s at most, so a huge, endless or dripping feed is given up.
    static constexpr HttpBounds kFeedBounds{2 * 1024 * 1024, std::chrono::seconds(30), std::nullopt};

    explicit AppcastUpdateFacility(QString runningVersion, HttpBounds feedBounds = kFeedBounds);
    ~AppcastUpdateFacility() override;

    QCoro::Task<> setFeedUrl(QUrl url) override;
    QCoro::Task<> setScheduledCheckInterval(int seconds) override;
    QCoro::Task<> checkForUpdatesInBackground() override;

    // Fetches and reads the feed now; errors reach the caller.
    QCoro::Task<UpdateCheckResult> checkNow();

    const QUrl &feedUrl() const { return _feed; }
    int intervalSeconds() const { return _intervalSeconds; }
    const std::optional<UpdateCheckResult> &lastResult() const { return _last; }

private:
    QString _running;
    QUrl _feed;
    int _intervalSeconds = 0;
    QTimer _timer;
    std::shared_ptr<HttpClient> _client;
    std::optional<UpdateCheckResult> _last;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
