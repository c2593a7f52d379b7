// SPDX-License-Identifier: MIT
// The start-up body in its fixed order. Each step is a function so that a test can record the
// order; `defaultStartupSteps` binds the real services. Awaited steps finish before the next
// starts; the started ones run alongside, through `spawn`.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>

struct StartupSteps {
    std::function<void()> initBindings;
    std::function<void()> logMemory;                     // "startup (no models loaded)"
    std::function<void()> installMicMenuBridge;
    std::function<void()> installDesktopSessionBridge;
    std::function<QCoro::Task<>()> initAutoUpdate;        // started
    std::function<void(QString base)> configureAuth;
    std::function<QCoro::Task<>()> loadAuthToken;         // awaited
    std::function<QCoro::Task<>(QString endpoint)> initAnalytics;  // awaited
    std::function<void(QString base, QString platform, QString version)> configureSync;
    std::function<QCoro::Task<>()> startConnectivityWatch;  // started
    std::function<void(QString base)> configureVoiceUpload;
    std::function<void(QString base)> configureVoiceDownload;
    std::function<void(QString base)> configureRestore;
    std::function<void(QString base)> configureProfileSync;
    std::function<void(QString base)> configureAccountDeletion;
    std::function<void()> installCrashCapture;
    std::function<QCoro::Task<>()> tidyClipFolders;       // awaited: no screen sees a clip before it
    std::function<void()> warmUpBaselines;                // starts the warm-up, returns at once
    std::function<void()> startUi;
};

inline constexpr const char *kSyncPlatform = "other";
inline constexpr const char *kSyncAppVersion = "1.0.0";

// The service base address: the build setting VELSA_API_BASE, or the environment variable of
// that name when set; its path ends in "/api/v1".
QString serviceBaseAddress();

// `processStart`: when the process started; the clip sweep leaves newer files alone.
StartupSteps defaultStartupSteps(std::function<void()> startUi, QDateTime processStart);

// Runs the body; errors of the started steps go to the spawn error handler.
QCoro::Task<> runStartupBody(const StartupSteps &steps, QString baseAddress);
