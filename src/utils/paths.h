// SPDX-License-Identifier: MIT
// Storage roots: application support (database, state files, markers, model copies), documents
// (clips) and temporary (playback cache). VELSA_APP_SUPPORT_DIR, VELSA_DOCUMENTS_DIR and
// VELSA_TEMP_DIR override them (tests, portable installs). Each call creates the folder if missing;
// application support is created owner-only (0700).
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

    // Creates a folder for private data (recordings, clips) owner-only (0700) when it is
    // missing; missing parents get the usual mode. Throws std::runtime_error when it cannot.
    static QString ensurePrivateDir(const QString &path);
};
