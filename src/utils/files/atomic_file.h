// SPDX-License-Identifier: MIT
// The one way the app writes a state file (a JSON state, the voiceprint, the baseline bundle,
// the microphone choice, a marker, a model copy): whole-file replacement. Write a temporary file
// beside the target ("<path>.tmp-<pid>-<n>", unique to the writer), flush it to disk, rename it
// over the target. Readers never see a half-written file; a kill or a full disk mid-write
// leaves the previous content whole; concurrent writers (two processes over one folder) never
// share or delete each other's temporary file. The temporary file is made new
// (O_EXCL|O_NOFOLLOW) and the rename replaces whatever had the name, a link included, without
// following it.
#pragma once

#include <QByteArray>
#include <QString>

// The temporary file gets exactly `permissions` (whatever the umask) before any content is
// written, so the content is never readable more widely than the final file, and a target
// that had wider modes is replaced by one that has not; temporary files a dead process left
// beside the target are removed first.
// Throws std::runtime_error (with the path and the OS reason) when any step fails; the target
// is then unchanged and the temporary file removed.
void writeFileAtomically(const QString &path, const QByteArray &content, unsigned permissions = 0600);

// The same, but only when `path` does not exist yet: false (nothing changed) when it does,
// also when another process created it a moment earlier. Throws as above for other failures.
bool createFileAtomically(const QString &path, const QByteArray &content, unsigned permissions = 0600);
