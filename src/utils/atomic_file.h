// SPDX-License-Identifier: MIT
// Whole-file replacement for state files: write "<path>.tmp", flush it to disk, rename it over
// the target. Readers never see a half-written file.
#pragma once

#include <QByteArray>
#include <QString>

// A stale ".tmp" is removed first and the new one created with `permissions` (less the umask),
// so the content is never readable more widely than the final file.
// Throws std::runtime_error (with the path and the OS reason) when any step fails; the target
// is then unchanged and the ".tmp" file removed.
void writeFileAtomically(const QString &path, const QByteArray &content, unsigned permissions = 0644);
