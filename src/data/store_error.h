// SPDX-License-Identifier: MIT
// What a failed write (or open) of the local store means for the user: no space left
// (SQLITE_FULL, or ENOSPC, EDQUOT or EFBIG from the system, the last when a file-size limit
// stops a write), a damaged store (SQLITE_CORRUPT, SQLITE_NOTADB, a failed integrity check), or
// the store deleted under this process by another one (InstallLostError: install_presence.h, or
// SQLite's SQLITE_READONLY_DBMOVED for a write to the unlinked file), or anything else. The
// database open and the check-in save throw `StoreError`s with their kind;
// `storeFailureOf` reads the kind of any error (a clip write throws a std::system_error).
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace SQLite {
class Database;
class Exception;
} // namespace SQLite

enum class StoreFailure {
    noSpace,
    damaged,
    deleted,
    other
};

class StoreError : public std::runtime_error
{
public:
    StoreError(StoreFailure failure, const std::string &message) : std::runtime_error(message), _failure(failure) {}
    StoreFailure failure() const { return _failure; }

private:
    StoreFailure _failure;
};

// The kind of a failed SQLite call on `db` (may be null), read right after the failure: the
// system error behind an I/O error is the connection's last one.
StoreFailure storeFailureOf(const SQLite::Exception &error, SQLite::Database *db);
// The kind of any error: a StoreError's own, a SQLite error's codes, a system error's code;
// anything else (and a null pointer) is `other`.
StoreFailure storeFailureOf(std::exception_ptr error);
// Whether an error is the store's state rather than a fault of the code: a StoreError (the data
// layer's word that the store cannot be opened or written), or any error of a full or damaged
// store. Background work that meets one logs it and tries again later; it is no crash.
bool isStoreError(std::exception_ptr error);
// "no_space", "damaged", "deleted", "other".
const char *storeFailureName(StoreFailure failure);
