// SPDX-License-Identifier: MIT
// Behaviour of the microphone-priming scene, without a window. Waits run on SceneClock.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <chrono>
#include <functional>

// "Enable microphone": asks for the permission (answer unused), waits 400 ms and calls onDone
// once; taps while busy do nothing. The permission request is injectable for tests.
class MicPrimeSceneState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
    // A `RecorderSource` (the flow) whose recorder asks; without one a new recorder asks.
    Q_PROPERTY(QObject *recorderSource READ recorderSource WRITE setRecorderSource NOTIFY recorderSourceChanged)
public:
    using PermissionRequest = std::function<QCoro::Task<bool>()>;
    static constexpr std::chrono::milliseconds kSettle{400};

    explicit MicPrimeSceneState(QObject *parent = nullptr);
    ~MicPrimeSceneState() override;

    bool busy() const { return _busy; }
    bool loaded() const { return true; }
    QObject *recorderSource() const { return _recorderSource; }
    void setRecorderSource(QObject *source);
    // Replaces the recorder's permission request (tests).
    void setPermissionRequest(PermissionRequest request) { _request = std::move(request); }
    Q_INVOKABLE void grant();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void busyChanged();
    void recorderSourceChanged();
    void done();

private:
    QCoro::Task<> _grant();
    PermissionRequest _request;
    QPointer<QObject> _recorderSource;
    bool _busy = false;
};
