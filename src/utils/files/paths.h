// SPDX-License-Identifier: MIT
// Storage roots: application support (database, state files, markers, model copies), documents
// (clips) and temporary (playback cache). VELSA_APP_SUPPORT_DIR, VELSA_DOCUMENTS_DIR and
// VELSA_TEMP_DIR override them (tests, portable installs). Each call creates the folder and its
// missing parents if needed, owner-only (0700); an existing standard application-support folder
// is narrowed to 0700 too.
#pragma once

#include <QString>

class AppPaths
{
public:
    static QString appSupportDir();
    static QString documentsDir();
    static QString tempDir();

    // A file or folder name joined to one of the roots.
    static QString appSupportFile(const QString &name) { return appSupportDir() + u'/' + name; }
    static QString documentsFile(const QString &name) { return documentsDir() + u'/' + name; }
    static QString tempFile(const QString &name) { return tempDir() + u'/' + name; }

    // A folder for private data (recordings, clips, the playback cache): created owner-only
    // (0700) with any missing parents, narrowed to 0700 when it exists with wider modes. Throws
    // std::runtime_error (the path and the reason) when it cannot be made.
    static QString ensurePrivateDir(const QString &path);
};
