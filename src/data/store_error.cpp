// SPDX-License-Identifier: MIT
#include "data/store_error.h"

#include "utils/files/install_presence.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace {
// Sorts errors from SQLite, the file system and the data layer into the few kinds a user can be
// told about. Both storeFailureOf overloads lead SQLite errors to fromSqlite, which needs the
// system error number to recognise a full disk behind an I/O error. That number is available only
// through the overload given a connection. isStoreError builds on the same classification.
bool meansNoSpace(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG;
}

StoreFailure fromSqlite(int code, int systemError)
{
    // A write to a store whose file another process unlinked or renamed.
    if (code == SQLITE_READONLY_DBMOVED) return StoreFailure::deleted;
    // The low byte of an extended code is the primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR. The moved-file test precedes this because masking would reduce it
    // to plain SQLITE_READONLY.
    switch (code & 0xff) {
    case SQLITE_FULL: return StoreFailure::noSpace;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return StoreFailure::damaged;
    // SQLite reports a write cut short by a file-size limit (EFBIG), and a journal it cannot
    // create on a full disk, as I/O errors: the system error tells them apart.
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: return meansNoSpace(systemError) ? StoreFailure::noSpace : StoreFailure::other;
    default: return StoreFailure::other;
    }
}
} // namespace

StoreFailure storeFailureOf(const SQLite::Exception &error, SQLite::Database *db)
{
    const int systemError = db ? sqlite3_system_errno(db->getHandle()) : 0;
    return fromSqlite(error.getExtendedErrorCode() > 0 ? error.getExtendedErrorCode() : error.getErrorCode(), systemError);
}

StoreFailure storeFailureOf(std::exception_ptr error)
{
    if (!error) return StoreFailure::other;
    try {
        std::rethrow_exception(error);
    } catch (const StoreError &e) {
        return e.failure();
    } catch (const InstallLostError &) {
        return StoreFailure::deleted;
    } catch (const SQLite::Exception &e) {
        // With no connection the system error counts as 0, so I/O and cannot-open errors become
        // `other` here; full, damaged and moved stores are still recognised by code.
        return storeFailureOf(e, nullptr);
    } catch (const std::system_error &e) {
        // Numbers from other categories have their own meanings and could equal ENOSPC by chance,
        // so only these two are compared with errno values.
        const bool errnoCode = e.code().category() == std::generic_category() || e.code().category() == std::system_category();
        return errnoCode && meansNoSpace(e.code().value()) ? StoreFailure::noSpace : StoreFailure::other;
    } catch (...) {
    }
    return StoreFailure::other;
}

bool isStoreError(std::exception_ptr error)
{
    if (!error) return false;
    try {
        // StoreError is caught separately because it counts even when its kind is `other`, which
        // the final comparison would reject.
        std::rethrow_exception(error);
    } catch (const StoreError &) {
        return true;
    } catch (...) {
    }
    return storeFailureOf(error) != StoreFailure::other;
}

const char *storeFailureName(StoreFailure failure)
{
    switch (failure) {
    case StoreFailure::noSpace: return "no_space";
    case StoreFailure::damaged: return "damaged";
    case StoreFailure::deleted: return "deleted";
    case StoreFailure::other: return "other";
    }
    return "other";
}
