// SPDX-License-Identifier: MIT
// Everything the app stores is its user's alone: files 0600, folders 0700, whatever the umask
// the app was started with. The process clears the group and other bits of its umask at start
// (the app, the command line and the tests), which covers every file and folder created by any
// code, ours or a library's (SQLite's journals, lock files, sockets, Qt's temporary files).
// Writers also set the mode explicitly where the umask cannot help: a file or folder that
// already exists with wider modes (an earlier build, or one started under umask 000) and a copy
// that takes its source's mode.
#pragma once

#include <QString>

constexpr unsigned kOwnerOnlyFileMode = 0600;
constexpr unsigned kOwnerOnlyFolderMode = 0700;

// Sets the process umask to 077. Called first thing in main().
void useOwnerOnlyFileModes();

// Makes an existing file 0600 (a folder 0700) when its mode is anything else; a symbolic link
// is left alone. False when the path is missing or the change fails.
bool makeOwnerOnly(const QString &path);
