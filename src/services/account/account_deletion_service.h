// SPDX-License-Identifier: MIT
// "Delete account": asks the service to delete the cloud data of every user id this install
// has used (the usage-events id, then the account's id with the bearer), and only when every
// request was accepted wipes the device: database, sign-in store, usage-event state and
// markers, voiceprint and baseline, every stored clip and the playback cache (the app's own
// names in its clip folders, never through a link: app_files.h). A failed
// request wipes nothing. After a wipe the process forgets the deleted identity. Before the
// first request the clip upload and download engines and the sync engine are stopped (the
// passes under way end; none begins until the deletion has ended), and so are the cloud passes
// of every other process on the same application-support folder (CloudGate): nothing of the
// identity reaches the service after its deletion. When another process does not let go
// within `kOthersDeadline`, nothing is sent and nothing wiped (`busy`).
#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

enum class AccountDeletionOutcome {
    notConfigured,
    network,
    server,
    success,
    busy  // another process on the folder did not end its cloud requests in time; nothing done
};

struct AccountDeletionResult {
    std::optional<QString> message;
    AccountDeletionOutcome outcome = AccountDeletionOutcome::notConfigured;
};

class AccountDeletionService
{
public:
    static AccountDeletionService &instance();
    static void configure();
    static void configure(const QString &baseAddress);
    // Forgets the base address and a test's deadline (tests).
    static void resetForTest();

    // How long a deletion waits for the cloud passes of other processes to end.
    static constexpr std::chrono::seconds kOthersDeadline{30};
    // A shorter wait (tests); none restores `kOthersDeadline`.
    static void setOthersDeadlineForTest(std::optional<std::chrono::milliseconds> deadline);

    QCoro::Task<AccountDeletionResult> deleteAccount();
    QCoro::Task<> _wipeLocal();

    // The deleted identity leaves memory: the next use makes a fresh usage-events id, and no
    // voiceprint or baselines of it stay loaded. After this process's wipe, or another's.
    static void forgetDeletedIdentity();
};
