// SPDX-License-Identifier: MIT
#include "ui/navigator.h"

#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/qml_singleton.h"
#include "utils/lifetime/service_instance.h"

#include <QDirIterator>
#include <QHash>
#include <QJSValue>

// Keeps the stack of open pages, tells the attached host by signals what to show, and resumes the
// code awaiting a page once it closes. A push adds a route and suspends on it; pop, replaceAll,
// detachHost and pageFailed take routes off the stack and end in `_close`, which stores the result
// and wakes the waiter. The stack changes first, the signals follow and `_close` comes last, so
// resumed code sees the new state. Routes pushed without a host wait on the stack until attachHost
// replays them.
struct Navigator::Route {
    int id = 0;
    QString page;
    QUrl url;
    QVariantMap properties;
    bool closed = false;
    QVariant result;
    Waiters waiters;
};

Navigator::Navigator(QObject *parent) : QObject(parent) {}

Navigator &Navigator::instance()
{
    return ServiceInstance<Navigator, ServiceLifetime::process>::get([] { return std::shared_ptr<Navigator>(new Navigator); });
}

Navigator *Navigator::create(QQmlEngine *, QJSEngine *)
{
    return qmlSingleton(instance());
}

QUrl Navigator::pageUrl(const QString &page)
{
    // A page outside the module (tests) is given by its URL.
    if (page.startsWith(QLatin1String("qrc:")) || page.startsWith(QLatin1String("file:"))) return QUrl(page);
    static QHash<QString, QUrl> index = [] {
        QHash<QString, QUrl> files;
        QDirIterator it(QStringLiteral(":/Velsa"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The key drops the folder, so ":/Velsa/a/HomePage.qml" is found as "HomePage" and
            // maps to "qrc:/Velsa/a/HomePage.qml"; of two files with one name, the one visited
            // last wins.
            files.insert(it.fileInfo().completeBaseName(), QUrl(QStringLiteral("qrc") + path));
        }
        return files;
    }();
    return index.value(page);
}

QString Navigator::currentPage() const
{
    return _routes.empty() ? QString() : _routes.back()->page;
}

std::shared_ptr<Navigator::Route> Navigator::_newRoute(const QString &page, const QVariantMap &properties)
{
    auto route = std::make_shared<Route>();
    route->id = _nextId++;
    route->page = page;
    route->url = pageUrl(page);
    route->properties = properties;
    return route;
}

void Navigator::_close(const std::shared_ptr<Route> &route, const QVariant &result)
{
    // A later close leaves the first result in place.
    if (route->closed) return;
    route->closed = true;
    route->result = result;
    route->waiters.wakeAll();
}

QCoro::Task<QVariant> Navigator::push(QString page, QVariantMap properties)
{
    auto route = _newRoute(page, properties);
    if (route->url.isEmpty()) {
        logWarning("⚠️", "nav", QStringLiteral("no page named %1").arg(page));
        co_return QVariant();
    }
    _routes.push_back(route);
    Q_EMIT depthChanged();
    if (_hostAttached) Q_EMIT pushRequested(route->id, route->url, route->properties);
    // The host may report a failed page from inside the signal; the wake-up is then already over,
    // and waiting would never end.
    if (!route->closed) co_await route->waiters.wait();
    co_return QVariant(route->result);
}

QCoro::QmlTask Navigator::open(const QString &page, const QVariantMap &properties)
{
    return push(page, properties);
}

void Navigator::replaceAll(const QString &page, const QVariantMap &properties)
{
    auto route = _newRoute(page, properties);
    if (route->url.isEmpty()) {
        logWarning("⚠️", "nav", QStringLiteral("no page named %1").arg(page));
        return;
    }
    auto closing = std::exchange(_routes, {route});
    Q_EMIT depthChanged();
    if (_hostAttached) Q_EMIT replaceAllRequested(route->id, route->url, route->properties);
    // Resumed after the change so that awaiting code sees the new stack.
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) _close(*it, QVariant());
}

bool Navigator::pop(const QVariant &result)
{
    if (_routes.size() <= 1) return false;
    auto route = _routes.back();
    _routes.pop_back();
    Q_EMIT depthChanged();
    if (_hostAttached) Q_EMIT popRequested(route->id);
    // A JS value from QML arrives wrapped; callers see plain variants.
    _close(route, result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result);
    return true;
}

void Navigator::maybePop()
{
    if (_routes.size() <= 1) return;
    if (_hostAttached) {
        Q_EMIT maybePopRequested(_routes.back()->id);
    } else {
        // With no host there is no page to ask for permission, so the route closes at once.
        pop();
    }
}

void Navigator::attachHost()
{
    _hostAttached = true;
    if (_routes.empty()) return;
    // Routes requested before the host existed: show the bottom one alone, the rest on top.
    const auto routes = _routes;
    // Goes through the copy, since a handler may call pageFailed and erase from `_routes`. Routes
    // A, B, C go out as replaceAll A, push B, push C.
    Q_EMIT replaceAllRequested(routes.front()->id, routes.front()->url, routes.front()->properties);
    for (size_t i = 1; i < routes.size(); ++i) Q_EMIT pushRequested(routes[i]->id, routes[i]->url, routes[i]->properties);
}

void Navigator::detachHost()
{
    _hostAttached = false;
    // Emptied before the waiters wake, so code that resumes and pushes again adds to a fresh
    // stack, not to the one being closed.
    auto closing = std::exchange(_routes, {});
    if (!closing.empty()) Q_EMIT depthChanged();
    for (auto it = closing.rbegin(); it != closing.rend(); ++it) _close(*it, QVariant());
}

// Looks the route up by id because it need not be the top one, and may remove the last one left,
// which pop refuses to do. No popRequested follows, and an unknown id is only logged.
void Navigator::pageFailed(int routeId, const QString &error)
{
    logCritical("❌", "nav", QStringLiteral("page failed to load: %1").arg(error));
    for (auto it = _routes.begin(); it != _routes.end(); ++it) {
        if ((*it)->id != routeId) continue;
        auto route = *it;
        _routes.erase(it);
        Q_EMIT depthChanged();
        _close(route, QVariant());
        return;
    }
}
