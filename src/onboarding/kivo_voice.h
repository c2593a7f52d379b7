// SPDX-License-Identifier: MIT
// Kivo's voice during onboarding: each line is a recorded clip found by the key of its exact
// text; a line without a clip is a silent beat as long as its words take to say. One process-
// wide instance; every speak, sequence or stop supersedes the request before it (generation
// counter). All waits go through SceneClock. Loop-affine.
#pragma once

#include "platform/audio_player.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class KivoVoice
{
public:
    static constexpr std::chrono::milliseconds kSequenceGap{480};

    virtual ~KivoVoice() = default;

    // The process's voice (created on first use) unless a test installed one.
    static KivoVoice &instance();
    static void setInstanceForTest(KivoVoice *voice);
    static QString clipAssetKey(const QString &text);

    // Completes at the clip's end, when the silent beat has passed, or at once when superseded
    // before it began to play; a clip stopped part-way completes at the stop.
    virtual QCoro::Task<> speak(QString text) = 0;
    virtual QCoro::Task<> stop() = 0;
    // Speaks the lines in order as one request, `gap` apart; `onLine(i)` just before line i.
    virtual QCoro::Task<> speakSequence(QStringList lines, std::chrono::milliseconds gap = kSequenceGap,
                                        std::function<void(int)> onLine = {}) = 0;
    // Fills the clip cache for the lines; plays and supersedes nothing.
    virtual QCoro::Task<> prewarmSequence(QStringList lines) = 0;
};

// Where the clips live: VELSA_ASSETS_DIR when set, else the build's assets folder.
// An empty folder name finds no clip (every line a silent beat).
class PersonaClipFolder
{
public:
    PersonaClipFolder();
    explicit PersonaClipFolder(QString root) : _root(std::move(root)) {}
    const QString &root() const { return _root; }
    QString localPath(const QString &key) const;
    // Reads the file; false for a missing, unreadable or empty one.
    bool load(const QString &key) const;

private:
    QString _root;
};

class ClipKivoVoice : public QObject, public KivoVoice
{
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;
    ClipKivoVoice(PlayerFactory factory, PersonaClipFolder folder, QObject *parent = nullptr);
    ~ClipKivoVoice() override;

    QCoro::Task<> speak(QString text) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> speakSequence(QStringList lines, std::chrono::milliseconds gap = kSequenceGap,
                                std::function<void(int)> onLine = {}) override;
    QCoro::Task<> prewarmSequence(QStringList lines) override;

    static std::chrono::milliseconds _silentBeat(const QString &text);

    quint64 generation() const { return _generation; }
    int assetLoads() const { return _assetLoads; }
    AudioPlayer *player() const { return _player.get(); }

private:
    QCoro::Task<> _speakInner(QString text, quint64 owned);
    QCoro::Task<bool> _hasClip(QString key);
    // Plays the asset to its end; false when it failed or was stopped before completing.
    QCoro::Task<bool> _playToEnd(QString key);
    AudioPlayer &_audio();

    PlayerFactory _factory;
    PersonaClipFolder _folder;
    std::unique_ptr<AudioPlayer> _player;
    quint64 _generation = 0;
    quint64 _playTag = 0;
    int _assetLoads = 0;
    QHash<QString, bool> _clipCache;
};
