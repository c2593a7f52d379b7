// SPDX-License-Identifier: MIT
// Behaviour of the spoken-lines view and the meet scene, without a window. All waits run on
// SceneClock; the persona is KivoVoice::instance().
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <chrono>
#include <functional>

// The lines revealed one by one as the persona speaks them; `finished` at most once, after
// the last line (never when released before). Releasing it stops the persona.
class SpeakingLinesState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QVariantList lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(int startDelay MEMBER _startDelayMs NOTIFY linesChanged)
    Q_PROPERTY(int gap MEMBER _gapMs NOTIFY linesChanged)
    Q_PROPERTY(int revealed READ revealed NOTIFY revealedChanged)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
public:
    explicit SpeakingLinesState(QObject *parent = nullptr);
    ~SpeakingLinesState() override;

    QVariantList lines() const { return _lines; }
    void setLines(const QVariantList &lines);
    int revealed() const { return _revealed; }
    bool done() const { return _done; }
    void start();

    void classBegin() override {}
    void componentComplete() override { start(); }

Q_SIGNALS:
    void linesChanged();
    void revealedChanged();
    void doneChanged();
    void finished();

private:
    QCoro::Task<> _runSpoken();
    QVariantList _lines;
    int _startDelayMs = 350;
    int _gapMs = 480;
    int _revealed = 0;
    bool _done = false;
    bool _started = false;
};

class MeetKivoSceneState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QVariantList lines READ lines CONSTANT)
    Q_PROPERTY(bool loaded READ loaded CONSTANT)
public:
    using QObject::QObject;
    bool ready() const { return _ready; }
    bool loaded() const { return true; }
    static QVariantList lines();
    Q_INVOKABLE void markReady();

Q_SIGNALS:
    void readyChanged();

private:
    bool _ready = false;
};
