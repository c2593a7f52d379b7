// SPDX-License-Identifier: MIT
#include "data/owner_scope.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"

QCoro::Task<OwnerScope> openOwnerScope()
{
    OwnerScope scope;
    scope.db = co_await AppDatabase::instance().db();
    scope.ownerId = co_await OwnerProfileService().ensureOwnerId();
    co_return scope;
}
