// SPDX-License-Identifier: MIT
// The Linux player: QMediaPlayer + QAudioOutput on Qt Multimedia's GStreamer backend (the
// ffmpeg backend crashes in QMediaPlayer without an audio device on Qt 6.4). Each load gets a
// fresh QMediaPlayer, so nothing the previous clip's pipeline still delivers can reach us.
#pragma once

#include "platform/audio/audio_player.h"

class QAudioOutput;
class QMediaPlayer;

class QtAudioPlayer : public AudioPlayer
{
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    // Sets QT_MEDIA_BACKEND=gstreamer unless already set. Takes effect only before Qt
    // Multimedia's first use in the process (any player, output or device list).
    static void selectMediaBackend();

    void play(const QString &localPath, quint64 tag) override;
    void pause() override;
    void resume() override;
    void seek(std::chrono::milliseconds position) override;
    void stop() override;
    void setVolume(double volume) override;
    void setLooping(bool looping) override;
    bool hasOutputDevice() const override;
    std::optional<std::chrono::milliseconds> currentPosition() const override;
    std::optional<std::chrono::milliseconds> currentDuration() const override;

private:
    QAudioOutput *_output = nullptr; // created on the first load
    QMediaPlayer *_player = nullptr; // the current load, or null
    quint64 _tag = 0;
    double _volume = 1;
    bool _looping = false;
};
