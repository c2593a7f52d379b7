// SPDX-License-Identifier: MIT
// Dialogs, bottom sheets and snackbars, asked for from C++ and shown by a QML host in the root
// window (PromptHost in AppFrame). Each dialog or sheet resolves once: with the host's answer,
// or with the default (false / null) when it is dismissed, when no host is attached, or when
// the host goes away. A layer of the frame (the check-in) stands above every prompt and takes the
// window over while it shows: an open dialog, a question about the moment, is answered with its
// default (Cancel) and one asked for meanwhile is answered so at once; a sheet, work under way,
// stays as it was beneath it. Loop-affine; one process-wide instance, also the QML singleton
// `UiPrompts`.
#pragma once

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <memory>
#include <utility>
#include <vector>

struct ConfirmRequest {
    QString title;
    QString body;
    QString cancelText = QStringLiteral("Cancel");
    QString confirmText = QStringLiteral("OK");
    bool destructive = false;  // the confirm action in red
    bool filledConfirm = true;  // the confirm action as a filled button, else a text button
};

struct SheetOptions {
    bool fullHeight = false;  // may take the whole window height
    bool dragHandle = false;
};

class UiPrompts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool layerAbove READ layerAbove NOTIFY layerAboveChanged)

public:
    static constexpr int kSnackbarMs = 4000;  // the usual length

    static UiPrompts &instance();
    static UiPrompts *create(QQmlEngine *, QJSEngine *);

    // A modal dialog; true only when the host answered exactly `true`.
    QCoro::Task<bool> confirm(ConfirmRequest request);
    // The delete confirmation of a check-in.
    QCoro::Task<bool> confirmDialog();
    static ConfirmRequest deleteCheckInRequest();
    // A modal bottom sheet showing the page (a QML type of the module); resolves with what the
    // sheet passed to `UiPrompts.closeSheet(result)`, null when closed otherwise.
    QCoro::Task<QVariant> showSheet(QString page, QVariantMap properties = {}, SheetOptions options = {});
    Q_INVOKABLE void showSnackbar(const QString &text, int durationMs = kSnackbarMs);
    // A snackbar for the main screen (Today): shown now when it is open, else when it next opens,
    // so a flow that ends on it does not cover its own actions with it. Each is shown once.
    void showSnackbarOnHome(const QString &text, int durationMs = kSnackbarMs);
    // The main screen opened or went: what waits for it is shown on opening.
    void homeOpened();
    void homeClosed();
    void resetHomeForTest();
    // Closes every open dialog and sheet (each answers its default) and drops the snackbars
    // waiting for the main screen: what they were about is gone (the install was deleted).
    void dismissAll();

    Q_INVOKABLE QCoro::QmlTask confirmDelete();

    // ---- the host's side ----
    Q_INVOKABLE void attachHost();
    Q_INVOKABLE void detachHost();
    bool hostAttached() const { return _hostAttached; }
    // The answer to a dialog or sheet; later answers to the same id are ignored.
    Q_INVOKABLE void resolve(int id, const QVariant &result);
    // From a sheet's content: closes the top sheet with the result.
    Q_INVOKABLE void closeSheet(const QVariant &result = {});
    // The frame: a layer stands above the prompts, or no longer does.
    Q_INVOKABLE void setLayerAbove(bool above);
    bool layerAbove() const { return _layerAbove; }
    int pending() const { return static_cast<int>(_pending.size()); }

Q_SIGNALS:
    // request: title, body, cancelText, confirmText, destructive, filledConfirm
    void dialogRequested(int id, const QVariantMap &request);
    // options: fullHeight, dragHandle
    void sheetRequested(int id, const QUrl &url, const QVariantMap &properties, const QVariantMap &options);
    void snackbarRequested(const QString &text, int durationMs);
    // The prompt was answered from C++ (closeSheet, detach): the host hides it.
    void dismissRequested(int id);
    void layerAboveChanged();

private:
    explicit UiPrompts(QObject *parent = nullptr);
    struct Prompt;
    std::shared_ptr<Prompt> _open(bool sheet);
    QCoro::Task<QVariant> _wait(std::shared_ptr<Prompt> prompt);

    std::map<int, std::shared_ptr<Prompt>> _pending;
    int _nextId = 1;
    bool _hostAttached = false;
    bool _layerAbove = false;
    bool _homeOpen = false;
    std::vector<std::pair<QString, int>> _forHome;
};
