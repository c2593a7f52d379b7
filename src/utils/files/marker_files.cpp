// SPDX-License-Identifier: MIT
#include "utils/files/marker_files.h"

#include "utils/diagnostics/log.h"
#include "utils/files/atomic_file.h"
#include "utils/files/file_modes.h"
#include "utils/files/own_files.h"
#include "utils/files/paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace {
const QString kOnboardingDone = QStringLiteral(".onboarding_done");
const QString kCoachmarkPending = QStringLiteral(".coachmark_pending");
const QString kUserEmail = QStringLiteral(".user_email");

// Creates an empty marker, owner-only; an existing one keeps its content and modification time
// (its mode is narrowed, which changes neither).
void touchMarker(const QString &path)
{
    const int fd = openNewOwnerOnlyFile(path);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // Taken already: a marker keeps its time (a link in its place is left alone).
    if (errno != EEXIST) throw std::runtime_error("cannot create " + path.toStdString() + ": " + std::strerror(errno));
    makeOwnerOnly(path);
}
} // namespace

QCoro::Task<bool> isFirstRun()
{
    co_return !QFileInfo::exists(AppPaths::appSupportFile(kOnboardingDone));
}

QCoro::Task<> markOnboardingDone(MarkOnboardingOptions options)
{
    touchMarker(AppPaths::appSupportFile(kOnboardingDone));
    if (options.coachmark) touchMarker(AppPaths::appSupportFile(kCoachmarkPending));
    co_return;
}

QCoro::Task<bool> isCoachmarkPending()
{
    co_return QFileInfo::exists(AppPaths::appSupportFile(kCoachmarkPending));
}

QCoro::Task<> clearCoachmarkPending()
{
    const QString path = AppPaths::appSupportFile(kCoachmarkPending);
    if (QFileInfo::exists(path) && !QFile::remove(path)) throw std::runtime_error("cannot delete " + path.toStdString());
    co_return;
}

QCoro::Task<> saveUserEmail(QString email)
{
    writeFileAtomically(AppPaths::appSupportFile(kUserEmail), email.trimmed().toUtf8());
    co_return;
}

QCoro::Task<> deleteLegacyModelArtifacts()
{
    // The app's own folders only: in the desktop's Documents folder these are the user's names.
    const QString documents = AppPaths::documentsDir();
    const QString support = AppPaths::appSupportDir();
    const std::pair<QString, const char *> entries[] = {
        {documents, "Qwen3-0.6B-UD-Q4_K_XL.gguf"},
        {support, "qwen_onnx_dl.tar.gz"},
        {documents, "qwen_onnx"},
        {documents, "moonshine_onnx"},
        {support, "moonshine_dl.tar.gz"},
    };
    for (const auto &[folder, name] : entries) {
        const int fd = openOwnFolder(folder);
        if (fd < 0) continue;
        if (removeNameAt(fd, QLatin1String(name), true) == NameRemoval::removed)
            logInfo("🧹", "files", QStringLiteral("removed %1 of an earlier build from %2").arg(QLatin1String(name), folder));
        ::close(fd);
    }
    co_return;
}
