// SPDX-License-Identifier: MIT
#include "services/identity/account_identity.h"

#include "services/identity/analytics_store.h"
#include "services/identity/auth_token_store.h"
#include "utils/lifetime/service_instance.h"
#include "utils/text/uuid.h"

#include <memory>

// Gives callers the user id held by AnalyticsStore and picks the id for a new state, keeping only
// a generation counter of its own.
AccountIdentity &AccountIdentity::instance()
{
    return ServiceInstance<AccountIdentity>::get();
}

void AccountIdentity::resetInstanceForTest()
{
    ServiceInstance<AccountIdentity>::reset();
}

QCoro::Task<QString> AccountIdentity::userId()
{
    AnalyticsStore *store = co_await AnalyticsStore::instance();
    co_return store->userId().value_or(QString());
}

QCoro::Task<> AccountIdentity::adoptAccountId(QString accountId)
{
    AnalyticsStore *store = co_await AnalyticsStore::instance();
    co_await store->adoptUserId(accountId);
}

void AccountIdentity::forget()
{
    // The store is dropped before the counter moves, so whoever sees the new generation and asks
    // for the id gets it from a newly loaded store.
    AnalyticsStore::forgetInstance();
    ++_generation;
}

QCoro::Task<AccountIdentity::NewId> AccountIdentity::idForNewState()
{
    AuthTokenStore &tokens = AuthTokenStore::instance();
    co_await tokens.load();
    // A signed-in session whose stored id is missing or blank falls through to a new UUID.
    if (tokens.isSignedIn() && tokens.userId && !tokens.userId->trimmed().isEmpty())
        co_return NewId{tokens.userId->trimmed(), true};
    co_return NewId{newUuidV4(), false};
}
