// SPDX-License-Identifier: MIT
// The clip row of the snapshot page: a round play/stop button, a 38-bar waveform that seeks the
// loaded clip, and position / duration labels. Bar heights come from the clip's path text, not
// from the audio, so a clip always shows the same shape. A clip that could not start for want of
// a sound output shows a notice in place of the time labels.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <array>
#include <chrono>

class VoiceClipPlaybackController;

inline constexpr int kWaveformBars = 38;

// Bar heights (0.22 … about 1.0 of the waveform's height) for a text.
std::array<double, kWaveformBars> waveformPatternFor(const QString &text);
// "0:07", "1:05", "62:05".
QString fmtClipTime(std::chrono::milliseconds d);

class LogAudioPlayerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QVariantList bars READ bars NOTIFY pathChanged)
    Q_PROPERTY(bool current READ current NOTIFY playbackChanged)
    Q_PROPERTY(double progress READ progress NOTIFY playbackChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY playbackChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY playbackChanged)
    Q_PROPERTY(bool unplayable READ unplayable NOTIFY playbackChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY playbackChanged)

public:
    explicit LogAudioPlayerState(QObject *parent = nullptr);

    QString path() const { return _path; }
    void setPath(const QString &path);
    QVariantList bars() const;
    bool current() const;
    double progress() const;
    QString positionText() const;
    // "—" unless this clip is the loaded one and its length is known (never another clip's).
    QString durationText() const;
    // The last play of this clip found no sound output.
    bool unplayable() const;
    // Why the clip cannot be played, or empty.
    QString notice() const;

    Q_INVOKABLE void toggle();
    // A pointer at x on a waveform `width` wide; seeks only the loaded clip.
    Q_INVOKABLE void seekAt(qreal x, qreal width);

Q_SIGNALS:
    void pathChanged();
    void playbackChanged();

private:
    VoiceClipPlaybackController &_controller;
    QString _path;
};
