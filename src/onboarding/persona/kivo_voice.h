// SPDX-License-Identifier: MIT
// Kivo's voice during onboarding: each line is a recorded clip found by the key of its exact
// text; a line without a clip is a silent beat as long as its words take to say. One process-
// wide instance; every speak, sequence or stop supersedes the request before it (generation
// counter). All waits go through SceneClock. Loop-affine.
#pragma once

#include "platform/audio/audio_player.h"
#include "utils/files/asset_bundle.h"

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

// The bundle the persona's clips come from: the application's, except that VELSA_ASSETS_DIR set
// but empty gives a bundle without a folder (every line a silent beat).
AssetBundle personaAssets();
// Loads "assets/" + key from the bundle; false for a missing, unreadable or empty file and
// always without a folder.
bool loadPersonaClip(const AssetBundle &bundle, const QString &key);

class ClipKivoVoice : public QObject, public KivoVoice
{
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;
    ClipKivoVoice(PlayerFactory factory, AssetBundle bundle, QObject *parent = nullptr);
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
    AssetBundle _bundle;
    std::unique_ptr<AudioPlayer> _player;
    quint64 _generation = 0;
    quint64 _playTag = 0;
    int _assetLoads = 0;
    QHash<QString, bool> _clipCache;
};
