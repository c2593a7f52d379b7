// SPDX-License-Identifier: MIT
// What went wrong with the last check-in (not saved, saved without its recording, the
// microphone stopped), kept after the overlay has closed so the Today list can still say it
// until the user dismisses it. Process-wide; a newer notice replaces an older one. Loop-affine.
#pragma once

#include <QObject>
#include <QString>

class CheckInNotice : public QObject
{
    Q_OBJECT
public:
    static CheckInNotice &instance();
    explicit CheckInNotice(QObject *parent = nullptr);

    // Empty when there is nothing to say.
    QString text() const { return _text; }
    void post(const QString &text);
    void dismiss();

Q_SIGNALS:
    void changed();

private:
    QString _text;
};
