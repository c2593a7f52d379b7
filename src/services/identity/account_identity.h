// SPDX-License-Identifier: MIT
// The install's one identity towards the cloud service: the user id that usage events, sync,
// clip upload and download, voiceprint sync, account deletion, the waitlist sign-up and the
// e-mail code verification send. Everything that needs it asks here, at the moment it needs it.
//
// The id is kept as "user_id" of the usage-event state file "analytics_state.json" (its format
// is unchanged). It is born as an anonymous version-4 UUID, or as the signed-in account's id
// when the state is lost while signed in (inventing an id then would send usage events and
// sync under an id the account does not own). A sign-in that restores cloud data replaces it
// with the account's id. The account wipe forgets it: every reader then gets a new identity.
#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>

class AccountIdentity
{
public:
    static AccountIdentity &instance();
    // A fresh service (tests); the stored state is not touched.
    static void resetInstanceForTest();

    // The current user id (never empty once loaded). Fails only when a newly made id cannot be
    // written to the state file, as the store's first load does.
    QCoro::Task<QString> userId();

    // After a sign-in that restores cloud data: the account's id (trimmed) becomes the user id
    // when it is not empty; the state file is rewritten when it changes.
    QCoro::Task<> adoptAccountId(QString accountId);

    // The account wipe deleted the stored identity: forgets the loaded one, so the next
    // `userId()` starts a new one. Raises `generation()`.
    void forget();

    // Raised by every `forget()`: holders of state tied to one identity (the usage session)
    // start afresh when it moved.
    std::uint64_t generation() const { return _generation; }

    struct NewId {
        QString id;
        bool fromAccount = false;
    };
    // The id a new identity state starts with: the signed-in account's id (the sign-in store is
    // loaded first), else a new anonymous UUID.
    static QCoro::Task<NewId> idForNewState();

private:
    std::uint64_t _generation = 0;
};
