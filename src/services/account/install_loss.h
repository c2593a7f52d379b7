// SPDX-License-Identifier: MIT
// What this process does when another one deleted its install under it (InstallPresence: the
// store it had open, or the identity file it loaded, is gone): it forgets the deleted identity
// as its own account wipe does (usage-events id, sign-in, voiceprint, baselines), and tells the
// screens once (`lost`). The main shell closes what is open and hands over to the first-run
// onboarding through `beginNewInstall`; until then nothing of the deleted install is written
// or made again. One process-wide instance; loop-affine.
#pragma once

#include <QObject>
#include <QString>

class InstallLoss : public QObject
{
    Q_OBJECT
public:
    static InstallLoss &instance();

    // Seen, and not yet left behind by `beginNewInstall`.
    bool isLost() const { return _lost; }

    // A new install begins: files are written again and the store opens afresh (the deleted
    // one's connection is closed). Nothing when no loss was seen.
    void beginNewInstall();

    // Forgets a loss and its new install (tests).
    void resetForTest();

Q_SIGNALS:
    // Once per loss, after the deleted identity was forgotten.
    void lost();

private:
    InstallLoss();
    void _onLostFound();

    bool _lost = false;
};
