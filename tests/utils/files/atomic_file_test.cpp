// SPDX-License-Identifier: MIT
// State files against real write faults: a write the system cuts short (a file-size limit, as
// a full disk does) and a writer killed mid-write. Either way the file keeps its previous
// content whole.
#include "utils/files/atomic_file.h"

#include "services/onnx/model_asset.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/voice/microphone_choice.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "support/test_env.h"
#include "utils/files/marker_files.h"
#include "utils/text/time.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While alive, a write past `bytes` into any file fails with EFBIG (SIGXFSZ ignored).
struct FileSizeLimit {
    rlimit saved{};
    void (*savedSignal)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        const rlimit limited{bytes, saved.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);
    }
};

std::vector<double> voiceprintOf(double base)
{
    std::vector<double> values(SpeakerGateService::kEmbeddingSize);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = base + 0.001 * double(i);
    return values;
}

} // namespace

// Each state file the app writes, written once, then written again with the system cutting the
// write short half way: the file holds its first content, byte for byte.
TEST(StateFileWrites, WriteCutShort_FileKeepsItsPreviousContentWhole)
{
    TempAppDirs dirs;
    ASSERT_TRUE(QDir().mkpath(dirs.appSupport()));
    const QString support = dirs.appSupport();
    // Two shipped versions of a model, each copied over the last.
    const QString assets[] = {dirs.root() + QStringLiteral("/model-a.onnx"), dirs.root() + QStringLiteral("/model-b.onnx")};
    for (int n = 0; n < 2; ++n) {
        QFile file(assets[n]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, char('a' + n)));
    }
    SpeakerGateService gate(LazyModel::Opener{});
    BaselineCacheService baselines([]() -> QCoro::Task<std::vector<FeatureSnapshot>> { co_return {}; },
                                   support + u'/' + QLatin1String(BaselineCacheService::kFileName));
    const struct {
        const char *name;
        QString file;
        std::function<void(int)> write; // 0: the first content, 1: the second
    } cases[] = {
        {"voiceprint", support + QStringLiteral("/speaker_enroll.json"),
         [&](int n) { runTask(gate.adoptVoiceprint(voiceprintOf(n == 0 ? 0.25 : 0.75))); }},
        {"baseline bundle", support + u'/' + QLatin1String(BaselineCacheService::kFileName),
         [&](int n) {
             Clock::setNowForTest(QDateTime(QDate(2026, 3, 1 + n), QTime(9, 0), Qt::UTC));
             runTask(baselines.refresh());
             Clock::setNowForTest(std::nullopt);
         }},
        {"microphone choice", support + QStringLiteral("/mic_input.json"),
         [](int n) { MicrophoneChoice::set(MicDevice{QStringLiteral("mic-%1").arg(n), QStringLiteral("USB microphone %1").arg(n)}); }},
        {"user e-mail marker", support + QStringLiteral("/.user_email"),
         [](int n) { runTask(saveUserEmail(n == 0 ? QStringLiteral("first@example.org") : QStringLiteral("second@example.org"))); }},
        {"model copy", support + QStringLiteral("/model.onnx"),
         [&](int n) { ensureModelCopy(assets[n], support + QStringLiteral("/model.onnx")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.write(0);
        const QByteArray first = bytesOf(c.file);
        ASSERT_GT(first.size(), 16);
        {
            const FileSizeLimit limit(rlim_t(first.size() / 2));
            try {
                c.write(1);
            } catch (const std::exception &) {
                // Some writers report it, some log it: either way the file must be whole.
            }
        }
        EXPECT_EQ(bytesOf(c.file), first);
        const QStringList left = QDir(support).entryList({QFileInfo(c.file).fileName() + QStringLiteral(".tmp*")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        // And the next write, without the limit, goes through.
        c.write(1);
        EXPECT_NE(bytesOf(c.file), first);
    }
    MicrophoneChoice::resetForTest();
}

// A writer killed at any moment leaves the file with one of the contents it wrote, whole; the
// temporary file it left is cleared by the next write.
TEST(StateFileWrites, WriterKilledMidWrite_FileHoldsOneWholeContent)
{
    TempAppDirs dirs;
    ASSERT_TRUE(QDir().mkpath(dirs.root()));
    const QString path = dirs.root() + QStringLiteral("/state.json");
    const QByteArray contents[] = {QByteArray(4 << 20, 'a'), QByteArray(3 << 20, 'b')};
    writeFileAtomically(path, contents[0]);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int written[2];
        ASSERT_EQ(::pipe(written), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes the two contents in turn, telling each finished write.
            ::close(written[0]);
            for (int i = round;; ++i) {
                writeFileAtomically(path, contents[i % 2]);
                if (::write(written[1], "w", 1) != 1) _exit(1);
            }
        }
        ::close(written[1]);
        // Killed as soon as its second write has finished: inside the third.
        int finished = 0;
        pollfd ready{written[0], POLLIN, 0};
        char byte = 0;
        while (finished < 2 && ::poll(&ready, 1, 60000) == 1 && ::read(written[0], &byte, 1) == 1) ++finished;
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(written[0]);
        ASSERT_EQ(finished, 2) << "the writer stopped before its second write";
        const QByteArray stored = bytesOf(path);
        EXPECT_TRUE(stored == contents[0] || stored == contents[1]) << "size " << stored.size();
    }
    writeFileAtomically(path, QByteArrayLiteral("{}"));
    EXPECT_EQ(bytesOf(path), QByteArrayLiteral("{}"));
    EXPECT_EQ(QDir(dirs.root()).entryList({QStringLiteral("state.json.tmp*")}, QDir::Files | QDir::Hidden), QStringList());
}
