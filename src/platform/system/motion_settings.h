// SPDX-License-Identifier: MIT
// The platform's request to reduce motion: VELSA_REDUCE_MOTION=1 at start (the desktop has no
// standard setting to follow). QML singleton `MotionSettings`.
#pragma once

#include <QObject>
#include <QQmlEngine>

class MotionSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)
public:
    static MotionSettings &instance();
    static MotionSettings *create(QQmlEngine *, QJSEngine *);

    bool reduceMotion() const { return _reduceMotion; }

Q_SIGNALS:
    void changed();

private:
    MotionSettings();
    bool _reduceMotion = false;
};
