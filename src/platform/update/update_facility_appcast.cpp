// SPDX-License-Identifier: MIT
#include "platform/update/update_facility_appcast.h"

#include "platform/http/http_client.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/service_instance.h"

#include <QXmlStreamReader>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {
// Checks an appcast feed for a version newer than the running one and reports the outcome through
// the log and the stored last result. The timer or a caller starts a background check, which runs
// checkNow: fetch, parse to the highest version, compare. A feed address must be set before a
// check can succeed. Checks may outlast the facility, so they share a flag that its destructor
// clears and test it before touching members after the fetch.
const QString kSparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// A version is a few dotted numbers; anything far longer is no version to log or compare.
constexpr qsizetype kMaxVersionChars = 64;

// Held in a function so that it is initialized on first use, whatever the order of static
// initialization.
UpdateFacility *&testOverride()
{
    static UpdateFacility *facility = nullptr;
    return facility;
}
} // namespace

UpdateFacility &UpdateFacility::instance()
{
    // Looked up on every call, so setting or clearing the override takes effect at once, even
    // after the real facility was built.
    if (testOverride()) return *testOverride();
    // Never destroyed: its timer and network client must not outlive the application object.
    return ServiceInstance<UpdateFacility, ServiceLifetime::process>::get(
        [] { return std::make_shared<AppcastUpdateFacility>(QStringLiteral(VELSA_VERSION)); });
}

void UpdateFacility::setInstanceForTest(UpdateFacility *facility)
{
    testOverride() = facility;
}

// Walks both versions part by part and stops at the first difference. For "1.2" against "1.2.1"
// the first two pairs tie, then the missing part reads as 0 against 1 and the result is -1.
int compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lOk = false, rOk = false;
        const qlonglong ln = l.toLongLong(&lOk), rn = r.toLongLong(&rOk);
        // Text comparison applies when either part fails to parse, which includes a number too
        // large for 64 bits.
        const int order = lOk && rOk ? (ln < rn ? -1 : ln > rn ? 1
                                                               : 0)
                                     : QString::compare(l, r);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    return 0;
}

// Streams through the XML with one item under construction: a start tag opens it, its children
// fill it, and the end tag weighs it against the best so far. Elements outside an item are
// ignored, so the channel's own title is not picked up.
std::optional<AppcastItem> parseAppcast(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    std::optional<AppcastItem> best;
    std::optional<AppcastItem> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("item")) {
                item = AppcastItem{};
            } else if (item && name == QLatin1String("title") && reader.namespaceUri().isEmpty()) {
                // The namespace check keeps a prefixed title, such as a media extension's, from
                // replacing the plain one.
                item->title = reader.readElementText().trimmed();
            } else if (item && name == QLatin1String("version") && reader.namespaceUri() == kSparkleNs) {
                item->version = reader.readElementText().trimmed();
            } else if (item && name == QLatin1String("enclosure")) {
                const auto attributes = reader.attributes();
                item->downloadUrl = attributes.value(QLatin1String("url")).toString();
                // The attribute only fills a gap: a version element read earlier stays, and one
                // that comes later overwrites it.
                if (item->version.isEmpty()) item->version = attributes.value(kSparkleNs, QLatin1String("version")).toString();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            // Length is tested before comparing or logging, so an oversized version reaches
            // neither.
            if (item->version.size() > kMaxVersionChars) {
                logWarning("⬆️", "update", QStringLiteral("skipped a feed item whose version is %1 characters long").arg(item->version.size()));
            } else if (!item->version.isEmpty() && (!best || compareVersions(item->version, best->version) > 0)) {
                // The strict comparison keeps the first of several items with equal versions, and
                // feed order does not otherwise matter.
                best = item;
            }
            item.reset();
        }
    }
    // atEnd() also turns true on an error, so the loop ends there and the items gathered so far
    // are discarded with the throw.
    if (reader.hasError()) throw std::runtime_error("update feed is not well-formed: " + reader.errorString().toStdString());
    return best;
}

AppcastUpdateFacility::AppcastUpdateFacility(QString runningVersion, HttpBounds feedBounds)
    : _running(std::move(runningVersion)),
      _client(std::make_shared<HttpClient>(HttpClientOptions{HttpTimeouts{10s, 20s, 20s}, HttpStatusRule::only2xx, {}, {}, feedBounds}))
{
    // Very coarse timers keep whole-second accuracy, enough for an interval given in seconds.
    _timer.setTimerType(Qt::VeryCoarseTimer);
    // The timer is a member, so this connection goes away with the facility and `this` is valid
    // whenever it fires.
    QObject::connect(&_timer, &QTimer::timeout, [this] { spawn(checkForUpdatesInBackground(), "update"); });
}

AppcastUpdateFacility::~AppcastUpdateFacility()
{
    *_alive = false;
}

QCoro::Task<> AppcastUpdateFacility::setFeedUrl(QUrl url)
{
    _feed = std::move(url);
    co_return;
}

QCoro::Task<> AppcastUpdateFacility::setScheduledCheckInterval(int seconds)
{
    // A negative interval becomes 0, which stops the timer.
    _intervalSeconds = std::max(0, seconds);
    if (_intervalSeconds > 0) {
        // Starting a running timer restarts it, so the next scheduled check comes a full new
        // interval from now; none is made at once.
        _timer.start(std::chrono::seconds(_intervalSeconds));
    } else {
        _timer.stop();
    }
    co_return;
}

QCoro::Task<> AppcastUpdateFacility::checkForUpdatesInBackground()
{
    // The lambda captures nothing and takes `self` and `alive` as parameters, because parameters
    // are copied into the coroutine's frame while captures would vanish with the temporary lambda.
    spawn([](AppcastUpdateFacility *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
            co_await self->checkNow();
        } catch (const std::exception &e) {
            // Failures end here as a log line, and a facility already destroyed stays silent.
            if (*alive) logWarning("⬆️", "update", QStringLiteral("update check failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }(this, _alive),
          "update");
    co_return;
}

QCoro::Task<UpdateCheckResult> AppcastUpdateFacility::checkNow()
{
    // Everything needed after the await is copied to locals first, since the facility may be
    // destroyed while the request runs. The copies also keep a check on the feed it started with
    // if setFeedUrl is called meanwhile.
    const std::shared_ptr<HttpClient> client = _client;
    const std::shared_ptr<bool> alive = _alive;
    const QUrl feed = _feed;
    const QString running = _running;
    // Thrown before any request; a background check logs it, a direct caller receives it.
    if (!feed.isValid() || feed.isEmpty()) throw std::runtime_error("no update feed set");
    const HttpResponse answer = co_await client->get(feed);
    UpdateCheckResult result;
    result.latest = parseAppcast(answer.body);
    // An equal version is not newer: feed "1.4" against running "1.4.0" gives 0 and logs as up to
    // date.
    result.newer = result.latest && compareVersions(result.latest->version, running) > 0;
    if (!result.latest) {
        logWarning("⬆️", "update", QStringLiteral("update feed %1 lists no version").arg(redactedUrl(feed)));
    } else if (result.newer) {
        logInfo("⬆️", "update", QStringLiteral("update available: %1 (running %2); not installed by this build").arg(result.latest->version, running));
    } else {
        logInfo("⬆️", "update", QStringLiteral("up to date: feed has %1, running %2").arg(result.latest->version, running));
    }
    // Only this write touches the object after the await, hence the flag; the caller gets the
    // result either way. A failed check throws earlier and leaves the previous result in place.
    if (*alive) _last = result;
    co_return result;
}
