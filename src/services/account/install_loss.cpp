// SPDX-License-Identifier: MIT
#include "services/account/install_loss.h"

#include "data/app_database.h"
#include "services/account/account_deletion_service.h"
#include "services/identity/auth_token_store.h"
#include "utils/diagnostics/log.h"
#include "utils/files/install_presence.h"

#include <QCoreApplication>
#include <QTimer>

InstallLoss &InstallLoss::instance()
{
    static InstallLoss *loss = new InstallLoss;  // as long as the process: the presence signals it
    return *loss;
}

InstallLoss::InstallLoss()
{
    if (QCoreApplication *app = QCoreApplication::instance()) moveToThread(app->thread());
    InstallPresence &presence = InstallPresence::instance();
    connect(&presence, &InstallPresence::lostFound, this, &InstallLoss::_onLostFound);
    // Seen before this instance was made (a write refused earlier).
    if (presence.lost()) QTimer::singleShot(0, this, &InstallLoss::_onLostFound);
}

void InstallLoss::_onLostFound()
{
    if (_lost || !InstallPresence::instance().lost()) return;
    _lost = true;
    logInfo("🗑️", "account", "this install was deleted by another Velsa process: its identity is forgotten here too, and the "
                                "first-run onboarding begins a new one");
    // The file is gone already (the other process's wipe emptied it): memory only.
    AuthTokenStore::instance().forget();
    AccountDeletionService::forgetDeletedIdentity();
    Q_EMIT lost();
}

void InstallLoss::beginNewInstall()
{
    if (!_lost) return;
    _lost = false;
    InstallPresence::instance().beginNewInstall();
    AppDatabase::instance().close();
    // An identity made meanwhile could not be stored: the new install makes its own.
    AccountDeletionService::forgetDeletedIdentity();
    logInfo("🗑️", "account", "a new install begins");
}

void InstallLoss::resetForTest()
{
    _lost = false;
    InstallPresence::instance().beginNewInstall();
}
