// SPDX-License-Identifier: MIT
#include "platform/system/connectivity.h"

#include "utils/diagnostics/log.h"

#include <QNetworkInformation>
#include <QPointer>
#include <QTimer>

namespace {

// Over the loaded QNetworkInformation backend. An unknown reachability (the backend cannot
// tell) counts as online, so a missing answer never holds back work.
class QtConnectivity : public ConnectivityMonitor
{
public:
    explicit QtConnectivity(QNetworkInformation *info) : _info(info) {}

    void start() override
    {
        // Either signal recomputes the whole list, since reachability and medium together decide
        // the answer. With `this` as context, the connections end with the monitor.
        connect(_info, &QNetworkInformation::reachabilityChanged, this, [this] { Q_EMIT changed(kinds()); });
        connect(_info, &QNetworkInformation::transportMediumChanged, this, [this] { Q_EMIT changed(kinds()); });
        // The zero timer puts the first report on a later turn, so a caller that connects to
        // `changed` just after start() still receives it.
        QTimer::singleShot(0, this, [this] { Q_EMIT changed(kinds()); });
    }

private:
    QStringList kinds() const
    {
        // The QPointer turns null once Qt destroys the backend object, and that reads as offline.
        // Only Disconnected gives "none"; local or site reachability goes on to the medium.
        if (!_info || _info->reachability() == QNetworkInformation::Reachability::Disconnected)
            return {QStringLiteral("none")};
        switch (_info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi: return {QStringLiteral("wifi")};
        case QNetworkInformation::TransportMedium::Ethernet: return {QStringLiteral("ethernet")};
        case QNetworkInformation::TransportMedium::Cellular: return {QStringLiteral("mobile")};
        case QNetworkInformation::TransportMedium::Bluetooth: return {QStringLiteral("bluetooth")};
        // An unknown medium lands here too, so a backend that can tell nothing yields "other",
        // which isOnline counts as online.
        default: return {QStringLiteral("other")};
        }
    }

    QPointer<QNetworkInformation> _info;
};

class AlwaysOnline : public ConnectivityMonitor
{
public:
    void start() override
    {
        logInfo("🌐", "connectivity", "no network-information backend loaded — treating the machine as always online");
        QTimer::singleShot(0, this, [this] { Q_EMIT changed({QStringLiteral("other")}); });
    }
};

} // namespace

bool ConnectivityMonitor::isOnline(const QStringList &kinds)
{
    // An empty list is offline, while "none" beside "wifi" is online.
    for (const QString &kind : kinds)
        if (kind != QLatin1String("none")) return true;
    return false;
}

std::unique_ptr<ConnectivityMonitor> createDefaultConnectivityMonitor()
{
    // instance() is null until a backend has loaded, so the load must come first.
    if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance())
        return std::make_unique<QtConnectivity>(QNetworkInformation::instance());
    return std::make_unique<AlwaysOnline>();
}
