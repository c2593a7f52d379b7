// SPDX-License-Identifier: MIT
// Page routes over the root window's one StackView. C++ keeps the route stack; a QML host
// (AppFrame) carries out each change and creates the pages. Pages are named by their QML type
// in the module ("SplashPage"), found by file name under qrc:/Velsa.
//
//   QVariant result = co_await Navigator::instance().push("ArchivePage", {{"x", 1}});
//
// `push` resolves with what the page passed to `pop`, and with null when the route closed any
// other way (back pill, replaceAll, the host going away). Loop-affine; one process-wide instance,
// also the QML singleton `Navigator`.
#pragma once

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

class Navigator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QString currentPage READ currentPage NOTIFY depthChanged)

public:
    static Navigator &instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    // Opens the page on top and resolves when its route closes.
    QCoro::Task<QVariant> push(QString page, QVariantMap properties = {});
    // Closes every route (their pushes resolve null) and shows the page alone.
    Q_INVOKABLE void replaceAll(const QString &page, const QVariantMap &properties = {});
    // Closes the top route with `result`; false on the first route, which never closes this way.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // The back pill without an action: asks the host to close the top route if the page allows
    // it (a page refuses with `property bool canClose: false`). Nothing on the first route.
    Q_INVOKABLE void maybePop();
    // From QML: the push as a promise-like task (`Navigator.open("X", {}).then(r => …)`).
    Q_INVOKABLE QCoro::QmlTask open(const QString &page, const QVariantMap &properties = {});

    int depth() const { return static_cast<int>(_routes.size()); }
    QString currentPage() const;
    // The QML file of a page type, or an empty URL when the module has none. A "qrc:" or
    // "file:" URL stands for itself.
    static QUrl pageUrl(const QString &page);

    // ---- the host's side ----
    // A host attaches when it is ready to show routes; routes requested before then are shown
    // on attach. Detaching closes every route (pushes resolve null).
    Q_INVOKABLE void attachHost();
    Q_INVOKABLE void detachHost();
    bool hostAttached() const { return _hostAttached; }
    // The host could not create the route's page: the route is dropped and resolves null.
    Q_INVOKABLE void pageFailed(int routeId, const QString &error);

Q_SIGNALS:
    void depthChanged();
    // Host instructions. `routeId` names the route in later instructions.
    void pushRequested(int routeId, const QUrl &url, const QVariantMap &properties);
    void replaceAllRequested(int routeId, const QUrl &url, const QVariantMap &properties);
    void popRequested(int routeId);
    void maybePopRequested(int routeId);

private:
    explicit Navigator(QObject *parent = nullptr);
    struct Route;
    void _close(const std::shared_ptr<Route> &route, const QVariant &result);
    std::shared_ptr<Route> _newRoute(const QString &page, const QVariantMap &properties);

    std::vector<std::shared_ptr<Route>> _routes;
    int _nextId = 1;
    bool _hostAttached = false;
};
