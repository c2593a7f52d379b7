// SPDX-License-Identifier: MIT
// A WAV of spoken English made with espeak-ng and sox, for tests of whole voice sessions.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <optional>

inline bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// About 11 s of speech between half-second silences (`repeats` times over), as a 16-kHz mono
// WAV in `dir`; none when the tools are missing.
inline std::optional<QString> makeSpokenFixture(const QString &dir, int repeats = 1)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        return std::nullopt;
    const QString raw = dir + QStringLiteral("/raw.wav"), out = dir + QStringLiteral("/speech_%1.wav").arg(repeats);
    const QString text = QStringLiteral(
        "Today I feel quite calm and rested. I slept well last night and the morning walk was lovely. "
        "Work is busy but manageable, and I am looking forward to the weekend with my family.");
    if (!runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, text})) return std::nullopt;
    QStringList soxArgs{raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                        QStringLiteral("-b"), QStringLiteral("16"), out, QStringLiteral("pad"), QStringLiteral("0.5"), QStringLiteral("0.5")};
    if (repeats > 1) soxArgs << QStringLiteral("repeat") << QString::number(repeats - 1);
    if (!runTool(QStringLiteral("sox"), soxArgs)) return std::nullopt;
    return out;
}
