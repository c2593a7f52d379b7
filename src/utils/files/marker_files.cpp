// SPDX-License-Identifier: MIT
#include "utils/files/marker_files.h"

#include "utils/files/atomic_file.h"
#include "utils/files/file_modes.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {
const QString kOnboardingDone = QStringLiteral(".onboarding_done");
const QString kCoachmarkPending = QStringLiteral(".coachmark_pending");
const QString kUserEmail = QStringLiteral(".user_email");

// Creates an empty marker, owner-only; an existing one keeps its content and modification time
// (its mode is narrowed, which changes neither).
void touchMarker(const QString &path)
{
    if (QFileInfo::exists(path)) {
        makeOwnerOnly(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("cannot create " + path.toStdString() + ": " + file.errorString().toStdString());
    file.close();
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
    writeFileInPlace(AppPaths::appSupportFile(kUserEmail), email.trimmed().toUtf8());
    co_return;
}

QCoro::Task<> deleteLegacyModelArtifacts()
{
    const QString documents = AppPaths::documentsDir();
    const QString support = AppPaths::appSupportDir();
    const QString entries[] = {
        documents + QStringLiteral("/Qwen3-0.6B-UD-Q4_K_XL.gguf"),
        support + QStringLiteral("/qwen_onnx_dl.tar.gz"),
        documents + QStringLiteral("/qwen_onnx"),
        documents + QStringLiteral("/moonshine_onnx"),
        support + QStringLiteral("/moonshine_dl.tar.gz"),
    };
    for (const QString &entry : entries) {
        const QFileInfo info(entry);
        if (!info.exists() && !info.isSymLink()) continue;
        if (info.isDir() && !info.isSymLink()) QDir(entry).removeRecursively();
        else QFile::remove(entry);
    }
    co_return;
}
