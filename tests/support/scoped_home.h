// SPDX-License-Identifier: MIT
// A test's own HOME for its lifetime (QDir::homePath() reads it on every call), the previous
// one restored after: a test whose result depends on the home folder names the one it means,
// so it passes whoever runs it and wherever their home lies.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class ScopedHome
{
public:
    explicit ScopedHome(const QString &home) : _previous(qgetenv("HOME")), _hadPrevious(qEnvironmentVariableIsSet("HOME"))
    {
        qputenv("HOME", home.toUtf8());
    }
    ~ScopedHome()
    {
        if (_hadPrevious) {
            qputenv("HOME", _previous);
        } else {
            qunsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome &) = delete;
    ScopedHome &operator=(const ScopedHome &) = delete;

private:
    QByteArray _previous;
    bool _hadPrevious;
};
