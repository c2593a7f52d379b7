// SPDX-License-Identifier: MIT
// The small play/stop control of a check-in card: shows stop while its clip is the loaded one,
// play otherwise. Pressing starts the clip (recording "voice_clip_played") or stops it. When the
// clip could not start for want of a sound output, the button shows so and a snackbar says it.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

class VoiceClipPlaybackController;

class VoiceClipPlayButtonState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool current READ current NOTIFY currentChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY currentChanged)
    Q_PROPERTY(bool unplayable READ unplayable NOTIFY currentChanged)

public:
    explicit VoiceClipPlayButtonState(QObject *parent = nullptr);

    QString path() const { return _path; }
    void setPath(const QString &path);
    bool current() const;
    // The last press found no sound output for this clip.
    bool unplayable() const;
    QString tooltip() const;

    Q_INVOKABLE void press();

Q_SIGNALS:
    void pathChanged();
    void currentChanged();

private:
    VoiceClipPlaybackController &_controller;
    QString _path;
};
