// SPDX-License-Identifier: MIT
// Storage roots: application support (database, state files, markers, model copies), documents
// (clips) and temporary (playback cache), all three the app's own. Standard places: the XDG data
// home's "Velsa/Velsa" for application support, its "Documents" folder for documents (never the
// desktop's shared ~/Documents), and the XDG cache home's "Velsa/Velsa" for temporary files
// (never a fixed name in the shared /tmp). VELSA_APP_SUPPORT_DIR, VELSA_DOCUMENTS_DIR and
// VELSA_TEMP_DIR override them (tests, portable installs); without VELSA_DOCUMENTS_DIR the
// documents folder follows application support. Each call creates the root and its missing
// parents owner-only (0700) when needed and narrows an existing root to 0700; a root that
// cannot be made owner-only (another user's) is named in a log line, once per process.
#pragma once

#include <QString>

#include <optional>

class AppPaths
{
public:
    static QString appSupportDir();
    static QString documentsDir();
    static QString tempDir();
    // Where the roots are, without making or narrowing them (no file system access; safe on
    // any thread). Throws std::runtime_error when there is no standard folder.
    static QString appSupportPath();
    static QString documentsPath();
    static QString tempPath();

    // A file or folder name joined to one of the roots.
    static QString appSupportFile(const QString &name) { return appSupportDir() + u'/' + name; }
    static QString documentsFile(const QString &name) { return documentsDir() + u'/' + name; }
    static QString tempFile(const QString &name) { return tempDir() + u'/' + name; }

    // Where earlier builds kept "recordings" and "voice_clips": the desktop's Documents folder,
    // when this process uses the standard documents folder (none with VELSA_DOCUMENTS_DIR).
    static std::optional<QString> earlierDocumentsDir();
};
