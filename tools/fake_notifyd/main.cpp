// SPDX-License-Identifier: MIT
// velsa_fake_notifyd: a tiny notification server for tests. It owns
// org.freedesktop.Notifications on the session bus, answers every call, and logs each call as
// one JSON line on stdout. Its control object (/org/velsa/FakeNotifyd, interface
// org.velsa.FakeNotifyd) emits ActionInvoked and NotificationClosed on request:
//   InvokeAction(u id, s action_key)   CloseAs(u id, u reason)
// Options: --no-actions (capabilities without "actions").
// The first line, {"ready": true}, says the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <cstdio>

using Json = nlohmann::ordered_json;

namespace {
// Writes one event as a single line: dump() without an indent adds no line breaks, and a newline
// inside a string comes out escaped. The flush matters because a piped stdout is block-buffered,
// and a waiting test would otherwise not see the line in time.
void logJson(const Json &line)
{
    const std::string text = line.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Maps a hint to the nearest JSON type. The listed integer types share toLongLong, so a D-Bus byte
// of 2 is logged as the number 2. Types without a case go through toString, which gives an empty
// string when Qt has no conversion to text.
Json variantToJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: return value.toLongLong();
    case QMetaType::Double: return value.toDouble();
    default: return value.toString().toStdString();
    }
}

Json strings(const QStringList &list)
{
    // Starting from an explicit array makes an empty list log as [] instead of null.
    Json out = Json::array();
    for (const QString &s : list) out.push_back(s.toStdString());
    return out;
}
} // namespace

// The class info fixes the D-Bus interface name; Qt would otherwise derive one from the class
// name, and clients calling the standard interface would not reach these slots.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotificationServer(bool actions) : _actions(actions) {}

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        QStringList caps{QStringLiteral("body")};
        if (_actions) caps << QStringLiteral("actions");
        logJson({{"call", "GetCapabilities"}, {"capabilities", strings(caps)}});
        return caps;
    }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        // A non-zero replacesId comes back unchanged and leaves the counter alone: a first call
        // gets 1, a call replacing 1 gets 1 again, and the next new one gets 2.
        const uint id = replacesId != 0 ? replacesId : ++_lastId;
        Json hintsJson = Json::object();
        for (auto it = hints.begin(); it != hints.end(); ++it) hintsJson[it.key().toStdString()] = variantToJson(it.value());
        logJson({{"call", "Notify"},
                 {"app_name", appName.toStdString()},
                 {"replaces_id", replacesId},
                 {"app_icon", appIcon.toStdString()},
                 {"summary", summary.toStdString()},
                 {"body", body.toStdString()},
                 {"actions", strings(actions)},
                 {"hints", hintsJson},
                 {"expire_timeout", expireTimeout},
                 {"id", id}});
        return id;
    }

    void CloseNotification(uint id)
    {
        logJson({{"call", "CloseNotification"}, {"id", id}});
        // Reason 3 is the notification specification's code for a close requested through
        // CloseNotification. The signal goes out for whatever id was passed, known or not.
        Q_EMIT NotificationClosed(id, 3);
    }

    // Qt D-Bus sends the return value as the first output argument and the reference parameters
    // after it, in declaration order.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        logJson({{"call", "GetServerInformation"}});
        vendor = QStringLiteral("Velsa tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("velsa_fake_notifyd");
    }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &actionKey);

private:
    bool _actions;
    uint _lastId = 0;
};

class FakeNotifydControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velsa.FakeNotifyd")
public:
    explicit FakeNotifydControl(FakeNotificationServer *server) : _server(server) {}

public Q_SLOTS:
    void InvokeAction(uint id, const QString &actionKey)
    {
        // Logged under "emit" rather than "call", so a reader can tell requested signals from
        // client calls.
        logJson({{"emit", "ActionInvoked"}, {"id", id}, {"action_key", actionKey.toStdString()}});
        Q_EMIT _server->ActionInvoked(id, actionKey);
    }
    void CloseAs(uint id, uint reason)
    {
        logJson({{"emit", "NotificationClosed"}, {"id", id}, {"reason", reason}});
        Q_EMIT _server->NotificationClosed(id, reason);
    }

private:
    // Not owned. The server must outlive this object; main declares it first, so it is destroyed
    // last.
    FakeNotificationServer *_server;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool actions = !app.arguments().contains(QStringLiteral("--no-actions"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "velsa_fake_notifyd: no session bus\n");
        return 1;
    }
    FakeNotificationServer server(actions);
    FakeNotifydControl control(&server);
    // Both objects are registered before the name is claimed, so a client that reacts to the name
    // appearing finds them in place. ExportAllSignals carries the server's signals onto the bus;
    // the control object has only slots.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerObject(QStringLiteral("/org/velsa/FakeNotifyd"), &control, QDBusConnection::ExportAllSlots)) {
        std::fprintf(stderr, "velsa_fake_notifyd: cannot register objects\n");
        return 1;
    }
    // Fails when another process already owns the name, such as a desktop's own notification
    // daemon.
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "velsa_fake_notifyd: cannot own org.freedesktop.Notifications: %s\n",
                     bus.lastError().message().toUtf8().constData());
        return 1;
    }
    logJson({{"ready", true}});
    return app.exec();
}

#include "main.moc"
