// SPDX-License-Identifier: MIT
// Making and removing the app's own files without following a link. A new file is opened with
// O_CREAT|O_EXCL|O_NOFOLLOW: a name already taken (a file, a link, a dangling link) is never
// opened, truncated or followed. A folder of the app is opened with O_NOFOLLOW and must be the
// user's; removals work on names inside such an opened folder (unlinkat), so a link in place of
// a folder is never walked through, and a link in place of a file is removed itself, never its
// target.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

struct stat;

// A folder of the app that must not be used: a link, not a folder, or another user's.
class UnsafeFolderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A new file, owner-only (0600 whatever the umask), open for writing with O_CLOEXEC and
// `extraFlags` (O_APPEND, O_RDWR). The descriptor, or -1 with errno set (EEXIST when the name
// is taken).
int openNewOwnerOnlyFile(const QString &path, int extraFlags = 0);

// Copies `source` into the new file `target` (as openNewOwnerOnlyFile makes it), flushed to
// disk. False when the name is taken (nothing written); throws std::runtime_error with the path
// and the reason for other failures, after removing a partial target.
bool copyToNewFile(const QString &source, const QString &target);

// The folder, ready for the app's files: created owner-only (0700) with any missing parents, or
// narrowed to 0700 when it exists. A link, something that is not a folder, or a folder of
// another user is refused: a log line names it and UnsafeFolderError is thrown. Other failures
// (no room, no permission) throw std::runtime_error with the path and the reason.
QString ensureOwnFolder(const QString &path);

// Creates the folder and any missing parents, each owner-only whatever the umask; an existing
// folder (or a link to one) is left as it is. 0, or the errno of the step that failed (ENOTDIR
// when something else has the name).
int makeFolders(const QString &path);

// The folder opened for work on the names inside it (O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC), when it
// is a folder of the user's; -1 with errno otherwise (ENOENT missing, ELOOP/ENOTDIR a link or
// not a folder, EPERM another user's).
int openOwnFolder(const QString &path);

// The names in an opened folder, "." and ".." left out.
QStringList namesIn(int folderFd);

enum class NameRemoval {
    removed,
    missing,
    failed
};

// Removes `name` inside the opened folder without following a link: a file or a link is
// unlinked; a folder only when `wholeTree`, emptied depth-first the same way (links inside are
// removed, never followed), then removed.
NameRemoval removeNameAt(int folderFd, const QString &name, bool wholeTree);

// Removes the entries of `folder` (files and links; folders stay) that `isAppFile` accepts, given
// the name and what lstat says of the entry, then the folder itself when nothing is left in it
// and `folderToo`. A folder that is a link, not a folder or another user's is left alone, with
// a log line. The number of entries removed.
int removeAppNamesIn(const QString &folder, const std::function<bool(const QString &name, const struct stat &entry)> &isAppFile,
                     bool folderToo);
