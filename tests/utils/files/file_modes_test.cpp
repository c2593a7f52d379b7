// SPDX-License-Identifier: MIT
// Every file the app stores is 0600 and every folder 0700, whatever the umask it was started
// with, and also where an earlier build left a file or folder with wider modes.
#include "utils/files/file_modes.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "onboarding/flow/onboarding_flow_state.h"
#include "services/analytics/analytics_outbox.h"
#include "services/identity/analytics_store.h"
#include "utils/audio/opus_codec.h"
#include "services/identity/auth_token_store.h"
#include "utils/files/clip_location.h"
#include "services/voice/microphone_choice.h"
#include "services/notifications/notification_store.h"
#include "services/onnx/model_asset.h"
#include "services/speaker/speaker_gate_service.h"
#include "services/wellness_data/baseline_cache_service.h"
#include "support/test_env.h"
#include "utils/files/marker_files.h"
#include "utils/files/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>

namespace {

// Runs the app's writers with the umask cleared and over targets left open to everyone, then walks
// the three storage folders and compares the permission bits of what it finds. One test calls the
// writers in this process, the other starts the built command line and app as child processes.
// Both take their folders from the fixture and end in wrongModes(), so a newly added file is
// checked as soon as a run creates it. writeWide() plants the leftovers and sets their mode after
// writing, because the umask cuts the mode at creation and truncating an existing file keeps the
// old one.
void writeWide(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
}

// Every regular file and folder under the roots with a mode other than 0600 / 0700 (sockets
// must have no group or other bits), as "path mode" lines; the roots themselves included.
QStringList wrongModes(const QStringList &roots)
{
    QStringList wrong;
    for (const QString &root : roots) {
        // A root that does not exist is passed over and not reported, so the tests have to check
        // separately that the expected files were made.
        if (!QFileInfo(root).exists()) continue;
        QStringList entries{root};
        // Hidden brings in dot files such as .onboarding_done, and System brings in sockets;
        // without these flags they would go unchecked and the test would still pass.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) entries.push_back(it.next());
        for (const QString &path : entries) {
            struct stat info {};
            // lstat judges the entry itself and does not follow a symbolic link; on Linux a link
            // reads as 0777 and would be reported. An entry that vanished since the listing is
            // skipped.
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0) continue;
            // The mask keeps the set-uid, set-gid and sticky bits, so a folder with mode 02700
            // also counts as wrong.
            const unsigned mode = info.st_mode & 07777;
            // Folders and regular files must match exactly, so 0400 fails as well as 0644. For the
            // rest only the group and other bits count: a socket at 0700 passes, one at 0755 fails
            // because 0755 & 077 is 055.
            const bool ok = S_ISDIR(info.st_mode) ? mode == 0700 : S_ISREG(info.st_mode) ? mode == 0600
                                                                                         : (mode & 077) == 0;
            // The mode is printed in octal, padded to four digits, so 0644 reads as "0644" and not
            // as decimal 420.
            if (!ok) wrong.push_back(QStringLiteral("%1 %2").arg(path).arg(mode, 4, 8, QLatin1Char('0')));
        }
    }
    return wrong;
}

// Clears the umask for one scope. The umask belongs to the whole process, so the destructor puts
// the old one back even when a failed ASSERT leaves the test early; otherwise later tests would
// run under 000.
class ClearedUmask
{
public:
    ClearedUmask() : _old(::umask(0)) {}
    ~ClearedUmask() { ::umask(_old); }

private:
    mode_t _old;
};

// Gives each test its own folders and resets the shared services before and after it, so that an
// instance set up on one test's folders does not serve the next.
class FileModesTest : public ::testing::Test
{
protected:
    void SetUp() override { resetServices(); }
    void TearDown() override
    {
        // The database and the voiceprint are cleared before the reset, and while the temporary
        // folders still exist.
        runTask(AppDatabase::instance().closeAndDelete());
        SpeakerGateService::instance()->forgetVoiceprint();
        resetServices();
    }
    static void resetServices()
    {
        OwnerProfileService::resetForTest();
        AuthTokenStore::resetInstanceForTest();
        AnalyticsStore::resetInstanceForTest();
        MicrophoneChoice::resetForTest();
    }
    QStringList roots() const { return {dirs.appSupport(), dirs.documents(), dirs.temp()}; }

    // As a member it is built before SetUp() and destroyed after TearDown(), so the folders are
    // there during both resets.
    TempAppDirs dirs;
};

} // namespace

// Each writer of the app under umask 000, over files and folders left 0666 / 0777 where the
// writer may meet an existing one.
TEST_F(FileModesTest, EveryWriterUnderUmask000_FilesOwnerOnly)
{
    // Comes before the first file or folder is made, so the umask cannot hide a writer that
    // forgets to set its own mode.
    const ClearedUmask umask;
    const QString support = AppPaths::appSupportDir();
    const QString documents = AppPaths::documentsDir();
    const QString temp = AppPaths::tempDir();
    const std::vector<float> tone = [] {
        std::vector<float> s(32000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * float(std::sin(double(i) * 0.05));
        return s;
    }();
    std::vector<std::int16_t> pcm;
    // The tone peaks at 0.3, which scales to about 9830, so the cast cannot overflow 16 bits.
    for (float x : tone) pcm.push_back(std::int16_t(x * 32767));

    struct Row {
        const char *file;                      // relative to application support unless it names a root
        std::optional<QByteArray> leftBefore;  // a wider file an earlier build left
        std::function<void()> write;
    };
    const QString clipSource = dirs.root() + QStringLiteral("/answer.wav");
    // The inputs lie directly in dirs.root(), outside the three folders that are walked, where
    // their 0666 would be reported. Being wide themselves, they also show up a copy that takes
    // over the permissions of its source.
    writeWide(clipSource, "RIFF");
    const QString modelAsset = dirs.root() + QStringLiteral("/model.onnx");
    writeWide(modelAsset, "new model bytes");
    // The two copies' paths are filled in by lambdas that capture by reference, so they must be
    // declared before the table and are empty until the rows have run.
    QString onboardingCopy;
    QString playbackCopy;
    const QString opusClip = dirs.root() + QStringLiteral("/conv_1.opus");
    // A row with std::nullopt starts without its file, while QByteArray() plants an empty one. The
    // text "{not json" makes the analytics state unreadable on purpose, so that the copy kept
    // aside is covered too.
    const std::vector<Row> rows = {
        {"owner_profile.json", QByteArray("{}"), [] { runTask(OwnerProfileService().ensureOwnerId()); }},
        {"quorvane_poc.db", std::nullopt, [] { runTask(AppDatabase::instance().db()); }},
        {"auth_install.marker", std::nullopt, [&] { runTask(AuthTokenStore::instance().load()); }},
        {"auth_store.json", QByteArray(R"({"auth_token":"t"})"),
         [] { runTask(AuthTokenStore::instance().save(AuthSession{"a@b.c", "t2", "acct"})); }},
        {"analytics_state.json", QByteArray("{not json"), [] { runTask(AnalyticsStore::instance()); }},
        {"analytics_outbox.jsonl", QByteArray("{}\n"),
         [] {
             AnalyticsOutbox outbox(AppPaths::appSupportFile(QStringLiteral("analytics_outbox.jsonl")));
             AnalyticsEvent e;
             e.id = e.userId = e.event = QStringLiteral("x");
             e.eventDatetime = e.createdAt = MicroInstant(std::chrono::milliseconds(5));
             runTask(outbox.enqueue(e));
         }},
        {"notifications_state.json", QByteArray("{}"),
         [] {
             NotificationStore store(AppPaths::appSupportFile(QStringLiteral("notifications_state.json")));
             runTask(store.markPrompted());
         }},
        {"speaker_enroll.json", QByteArray("[]"),
         [] { ASSERT_TRUE(runTask(SpeakerGateService::instance()->adoptVoiceprint(std::vector<double>(192, 0.1)))); }},
        {"baseline_bundle.json", QByteArray("{}"),
         [] {
             // The cache is given a source without any snapshots, so the row needs no wellness
             // data.
             BaselineCacheService cache([]() -> QCoro::Task<std::vector<FeatureSnapshot>> { co_return {}; });
             runTask(cache.get());
         }},
        {"mic_input.json", QByteArray("{}"), [] { MicrophoneChoice::set(MicDevice{QStringLiteral("mic-1"), QStringLiteral("Mic")}); }},
        {".onboarding_done", QByteArray(), [] { runTask(markOnboardingDone()); }},
        {".user_email", QByteArray("old@b.c"), [] { runTask(saveUserEmail(QStringLiteral("a@b.c"))); }},
        {"silero_vad.onnx", QByteArray("old model"), [&] { ensureModelCopy(modelAsset, AppPaths::appSupportFile(QStringLiteral("silero_vad.onnx"))); }},
        {"voice_clips", std::nullopt, [&] { onboardingCopy = materializeOnboardingClip(clipSource).value_or(QString()); }},
        {"opus_playback_cache", std::nullopt,
         [&] {
             const std::vector<std::uint8_t> opus = encodeOpus(pcm);
             QFile clip(opusClip);
             ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
             clip.write(reinterpret_cast<const char *>(opus.data()), qint64(opus.size()));
             clip.close();
             // A clip that cannot be resolved becomes an empty path, which the startsWith check
             // below turns into a failure.
             playbackCopy = runTask(resolvePlayableClipPath(opusClip)).value_or(QString());
         }},
    };
    // Folders an earlier build left open to everyone.
    for (const QString &folder : {documents + QStringLiteral("/voice_clips"), temp + u'/' + QLatin1String(kPlaybackCacheFolderName)}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // mkpath leaves the mode of an existing folder alone, so the wide mode is set explicitly.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = support + u'/' + QLatin1String(row.file);
        // The leftover is planted just before its own writer runs, so an earlier row cannot have
        // replaced or narrowed it.
        if (row.leftBefore) writeWide(path, *row.leftBefore);
        // A fatal assertion inside a writer ends only that lambda; the loop goes on with the other
        // rows.
        row.write();
    }
    for (const Row &row : rows) {
        const QString path = support + u'/' + QLatin1String(row.file);
        // These two rows name folders under documents and temp, not files in application support.
        // They are checked through the paths their writers returned.
        if (QLatin1String(row.file) == QLatin1String("voice_clips") || QLatin1String(row.file) == QLatin1String("opus_playback_cache")) continue;
        EXPECT_TRUE(QFileInfo::exists(path)) << row.file;
    }
    ASSERT_TRUE(onboardingCopy.startsWith(documents + QStringLiteral("/voice_clips/"))) << onboardingCopy.toStdString();
    ASSERT_TRUE(playbackCopy.startsWith(temp + u'/' + QLatin1String(kPlaybackCacheFolderName))) << playbackCopy.toStdString();
    // A file kept aside keeps no wider mode than the file it was.
    EXPECT_EQ(QDir(support).entryList({QStringLiteral("analytics_state.json.bad-*")}, QDir::Files).size(), 1);

    // Walked after all rows have run, so it also covers folders and side files that no row names.
    const QStringList wrong = wrongModes(roots());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}

// The app and the command line started under umask 000: what they create is the owner's alone.
TEST_F(FileModesTest, AppAndCommandLineStartedUnderUmask000_EverythingOwnerOnly)
{
    // The spoken input is made on the spot, so without both programs the test is skipped, not
    // failed.
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    const QString raw = dirs.root() + QStringLiteral("/raw.wav");
    const QString speech = dirs.root() + QStringLiteral("/speech.wav");
    ASSERT_EQ(QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), raw, QStringLiteral("Today I feel calm and rested, and the morning walk was lovely.")}), 0);
    // Turns the synthesized speech into 16 kHz, mono, 16-bit audio before the command line gets
    // it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("sox"), {raw, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                                        QStringLiteral("-b"), QStringLiteral("16"), speech}),
              0);
    // The source is readable by everyone, so a stored copy that kept its mode would be reported by
    // the walk.
    ASSERT_EQ(::chmod(QFile::encodeName(speech).constData(), 0644), 0);

    // Starts one program on the test's folders, waits for it and returns its standard error for
    // use in failure messages. The exit status is not looked at: the test judges a run by what it
    // left on disk.
    const auto run = [&](const QString &program, const QStringList &args, std::map<QString, QString> extra = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing listens there: requests fail at once.
        env.insert(QStringLiteral("VELSA_API_BASE"), QStringLiteral("http://127.0.0.1:9/api/v1"));
        env.insert(QStringLiteral("VELSA_SITE_BASE"), QStringLiteral("http://127.0.0.1:9"));
        // Inserted last, so a caller's value replaces a default of the same name.
        for (const auto &[key, value] : extra) env.insert(key, value);
        p.setProcessEnvironment(env);
        // Runs in the child between fork and exec. The program inherits the cleared umask, while
        // the test process keeps its own.
        p.setChildProcessModifier([] { ::umask(0); });
        p.start(program, args);
        // False after two minutes or when the program could not be started; the test then goes on
        // and reports the missing files as well.
        EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardError());
    };
    // Roots that exist already, open to everyone (made by hand under umask 000).
    for (const QString &root : roots()) {
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
    }
    // A path that cannot be read gives 0, which never equals 0700, so a missing folder fails the
    // comparison.
    const auto modeOf = [](const QString &path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    const QString cli = QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");
    // The folder modes are checked right after this first command. Any later run, the app's
    // included, could narrow the folders and hide that this one did not.
    run(cli, {QStringLiteral("onboarding"), QStringLiteral("finish"), QStringLiteral("answer=") + speech});
    EXPECT_EQ(modeOf(dirs.appSupport()), 0700u) << "a command line alone makes the store's folder owner-only";
    EXPECT_EQ(modeOf(dirs.documents()), 0700u);
    run(cli, {QStringLiteral("checkin"), speech, QStringLiteral("--speed"), QStringLiteral("0")});
    run(cli, {QStringLiteral("track"), QStringLiteral("app_open")});
    run(cli, {QStringLiteral("reminders"), QStringLiteral("mark-prompted")});
    run(cli, {QStringLiteral("signup"), QStringLiteral("a@b.c")});
    // The app is asked to close after 2500 ms, well within the two minutes run() waits for it.
    const QString app = run(QStringLiteral(VELSA_BINARY_DIR "/src/velsa"), {}, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("2500")}});

    // What these runs store, each checked by the walk below.
    for (const char *name : {"owner_profile.json", "quorvane_poc.db", "auth_store.json", "auth_install.marker", "analytics_state.json",
                             "analytics_outbox.jsonl", "notifications_state.json", "baseline_bundle.json", ".onboarding_done",
                             ".coachmark_pending", ".user_email", "silero_vad.onnx"}) {
        EXPECT_TRUE(QFileInfo::exists(dirs.appSupport() + u'/' + QLatin1String(name))) << name << "\n"
                                                                                       << app.toStdString();
    }
    // A folder that does not exist counts as empty too, so this fails both when nothing was
    // recorded and when the folder was never made.
    EXPECT_FALSE(QDir(dirs.documents() + QStringLiteral("/recordings")).isEmpty());
    EXPECT_FALSE(QDir(dirs.documents() + QStringLiteral("/voice_clips")).isEmpty());

    const QStringList wrong = wrongModes(roots());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}
