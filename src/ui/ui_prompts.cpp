// SPDX-License-Identifier: MIT
#include "ui/ui_prompts.h"

#include "ui/navigator.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"
#include "utils/lifetime/qml_singleton.h"
#include "utils/lifetime/service_instance.h"

#include <QJSValue>

// Turns a question from C++ into a signal for the QML host and suspends the caller until an answer
// comes back. `_open` files a prompt under a new id, the request signal carries that id, `_wait`
// parks the caller, and `resolve` stores the answer and wakes it. Dismissals also go through
// `resolve`; only detachHost wakes the prompts itself, as it empties `_pending` in one go.
// Snackbars have no id and no answer, and those meant for the home screen queue in `_forHome`
// until homeOpened.
struct UiPrompts::Prompt {
    int id = 0;
    bool sheet = false;
    bool done = false;
    QString title;  // a dialog's
    QVariant result;
    Waiters waiters;
};

UiPrompts::UiPrompts(QObject *parent) : QObject(parent) {}

UiPrompts &UiPrompts::instance()
{
    return ServiceInstance<UiPrompts, ServiceLifetime::process>::get([] { return std::shared_ptr<UiPrompts>(new UiPrompts); });
}

UiPrompts *UiPrompts::create(QQmlEngine *, QJSEngine *)
{
    return qmlSingleton(instance());
}

ConfirmRequest UiPrompts::deleteCheckInRequest()
{
    ConfirmRequest request;
    request.title = QStringLiteral("Delete this check-in?");
    request.body = QStringLiteral("This permanently deletes the recording and everything read from it, on this device and "
                                  "from your backup. It cannot be undone.");
    request.cancelText = QStringLiteral("Cancel");
    request.confirmText = QStringLiteral("Delete");
    return request;
}

std::shared_ptr<UiPrompts::Prompt> UiPrompts::_open(bool sheet)
{
    auto prompt = std::make_shared<Prompt>();
    prompt->id = _nextId++;
    prompt->sheet = sheet;
    // Filed before the request signal goes out, so `resolve` finds it even when the host answers
    // from inside its handler. Ids only grow, so the map's last entry is the newest prompt.
    _pending.emplace(prompt->id, prompt);
    return prompt;
}

QCoro::Task<QVariant> UiPrompts::_wait(std::shared_ptr<Prompt> prompt)
{
    // An answer given during the request signal has already done its waking; waiting then would
    // never end.
    if (!prompt->done) co_await prompt->waiters.wait();
    co_return QVariant(prompt->result);
}

QCoro::Task<bool> UiPrompts::confirm(ConfirmRequest request)
{
    if (!_hostAttached) {
        logWarning("⚠️", "ui", QStringLiteral("no prompt host — \"%1\" answered no").arg(request.title));
        co_return false;
    }
    if (_layerAbove) {
        logInfo("ℹ️", "ui", QStringLiteral("\"%1\" answered no: a layer covers the window").arg(request.title));
        co_return false;
    }
    auto prompt = _open(false);
    prompt->title = request.title;
    Q_EMIT dialogRequested(prompt->id, QVariantMap{{QStringLiteral("title"), request.title},
                                                   {QStringLiteral("body"), request.body},
                                                   {QStringLiteral("cancelText"), request.cancelText},
                                                   {QStringLiteral("confirmText"), request.confirmText},
                                                   {QStringLiteral("destructive"), request.destructive},
                                                   {QStringLiteral("filledConfirm"), request.filledConfirm}});
    const QVariant answer = co_await _wait(prompt);
    // A number or a string such as "true" counts as no, as does the null left by a dismissal.
    co_return (answer.typeId() == QMetaType::Bool && answer.toBool());
}

QCoro::Task<bool> UiPrompts::confirmDialog()
{
    return confirm(deleteCheckInRequest());
}

QCoro::QmlTask UiPrompts::confirmDelete()
{
    return confirmDialog();
}

QCoro::Task<QVariant> UiPrompts::showSheet(QString page, QVariantMap properties, SheetOptions options)
{
    const QUrl url = Navigator::pageUrl(page);
    if (url.isEmpty() || !_hostAttached) {
        logWarning("⚠️", "ui", QStringLiteral("sheet %1 not shown (%2)").arg(page, url.isEmpty() ? QStringLiteral("no such page") : QStringLiteral("no prompt host")));
        co_return QVariant();
    }
    auto prompt = _open(true);
    Q_EMIT sheetRequested(prompt->id, url, properties,
                          QVariantMap{{QStringLiteral("fullHeight"), options.fullHeight},
                                      {QStringLiteral("dragHandle"), options.dragHandle}});
    co_return co_await _wait(prompt);
}

void UiPrompts::showSnackbar(const QString &text, int durationMs)
{
    if (!_hostAttached) {
        logInfo("ℹ️", "ui", QStringLiteral("snackbar without a host: %1").arg(text));
        return;
    }
    // A length of 0 or less becomes 4000 ms; 1500 stays 1500.
    Q_EMIT snackbarRequested(text, durationMs > 0 ? durationMs : kSnackbarMs);
}

void UiPrompts::showSnackbarOnHome(const QString &text, int durationMs)
{
    if (_homeOpen) showSnackbar(text, durationMs);
    else _forHome.emplace_back(text, durationMs);
}

void UiPrompts::homeOpened()
{
    _homeOpen = true;
    // The queue is emptied before the first one is shown, so none is shown twice; without a host
    // they are logged and dropped.
    for (const auto &[text, ms] : std::exchange(_forHome, {})) showSnackbar(text, ms);
}

void UiPrompts::homeClosed()
{
    _homeOpen = false;
}

void UiPrompts::resetHomeForTest()
{
    _homeOpen = false;
    _forHome.clear();
}

void UiPrompts::dismissAll()
{
    _forHome.clear();
    // The ids are copied first because `resolve` erases from `_pending` and may resume code that
    // opens a new prompt, which is then left open.
    std::vector<int> ids;
    for (const auto &[id, prompt] : _pending) ids.push_back(id);
    for (const int id : ids) {
        Q_EMIT dismissRequested(id);
        resolve(id, {});
    }
}

void UiPrompts::attachHost()
{
    _hostAttached = true;
}

void UiPrompts::detachHost()
{
    _hostAttached = false;
    // Cleared with the host, so that the next one does not start with dialogs refused for a layer
    // that is gone.
    setLayerAbove(false);
    // `_hostAttached` is already false, so resumed code that asks again gets the default at once.
    // `result` stays invalid, which callers read as false or null.
    auto pending = std::exchange(_pending, {});
    for (auto &[id, prompt] : pending) {
        prompt->done = true;
        prompt->waiters.wakeAll();
    }
}

void UiPrompts::resolve(int id, const QVariant &result)
{
    const auto it = _pending.find(id);
    if (it == _pending.end()) return;
    auto prompt = it->second;
    // Erased before the wake-up, so resumed code no longer counts this prompt as pending.
    _pending.erase(it);
    prompt->done = true;
    // A JS value from QML arrives wrapped; unwrap so callers see plain variants.
    prompt->result = result.metaType() == QMetaType::fromType<QJSValue>() ? result.value<QJSValue>().toVariant() : result;
    prompt->waiters.wakeAll();
}

void UiPrompts::closeSheet(const QVariant &result)
{
    for (auto it = _pending.rbegin(); it != _pending.rend(); ++it) {
        // Goes from the newest id down, past dialogs: with sheet 3 and dialog 4 open, sheet 3
        // closes.
        if (!it->second->sheet) continue;
        const int id = it->first;
        Q_EMIT dismissRequested(id);
        resolve(id, result);
        return;
    }
}

void UiPrompts::setLayerAbove(bool above)
{
    if (above == _layerAbove) return;
    // Set before the dialogs are answered, so code resumed by a "no" that asks another question is
    // refused too.
    _layerAbove = above;
    Q_EMIT layerAboveChanged();
    if (!above) return;
    std::vector<std::shared_ptr<Prompt>> dialogs;
    for (const auto &[id, prompt] : _pending)
        if (!prompt->sheet) dialogs.push_back(prompt);
    for (const auto &dialog : dialogs) {
        logInfo("ℹ️", "ui", QStringLiteral("\"%1\" answered no: a layer covers the window").arg(dialog->title));
        Q_EMIT dismissRequested(dialog->id);
        resolve(dialog->id, false);
    }
}
