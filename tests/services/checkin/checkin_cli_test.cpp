// SPDX-License-Identifier: MIT
// The check-in recorder as `velsa-cli checkin` runs it, in child processes over a spoken
// fixture: the same recording stored through the overlay (in this process) and through the
// command line gives the same check-in; a full disk or a damaged store is said so, and no clip is
// left without its row; and twenty kills during saves leave every check-in whole or absent.
#include "widgets/shell/voice_check_in_overlay_state.h"

#include "data/app_database.h"
#include "data/owner_profile_service.h"
#include "data/sql_row.h"
#include "platform/audio/audio_capture.h"
#include "platform/audio/audio_capture_file.h"
#include "platform/system/keep_awake_fake.h"
#include "services/host/desktop_session_bridge.h"
#include "data/log_change_bus.h"
#include "support/cli_process.h"
#include "support/spoken_fixture.h"
#include "support/test_env.h"
#include "support/wav_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <random>
#include <set>
#include <sys/resource.h>

namespace {

QString velsaCli()
{
    return QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");
}

// `velsa-cli checkin WAV` over the folders, optionally with a file-size limit (SIGXFSZ ignored,
// so a write past it fails with EFBIG as on a full disk).
CliRun checkin(const TempAppDirs &dirs, const QString &wav, const QString &speed, std::optional<rlim_t> fileSizeLimit = std::nullopt)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    process.setProcessEnvironment(env);
    if (fileSizeLimit) {
        process.setChildProcessModifier([limit = *fileSizeLimit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &bound);
        });
    }
    process.start(velsaCli(), {QStringLiteral("checkin"), wav, QStringLiteral("--speed"), speed});
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QStringList clipFiles(const TempAppDirs &dirs)
{
    return QDir(dirs.documents() + QStringLiteral("/recordings")).entryList({QStringLiteral("*.opus")}, QDir::Files);
}

// Every check-in of the store with its feature row and outbox row.
struct StoredCheckIn {
    Json row;
    Json signals;
    Json outbox;
};
std::vector<StoredCheckIn> storedCheckIns(const TempAppDirs &dirs)
{
    std::vector<StoredCheckIn> out;
    const QString path = dirs.appSupport() + QStringLiteral("/quorvane_poc.db");
    if (!QFileInfo::exists(path)) return out;
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(db, "SELECT * FROM health_observations ORDER BY id");
    while (rows.executeStep()) {
        StoredCheckIn checkIn{readRow(rows), Json(), Json()};
        SQLite::Statement signals(db, "SELECT * FROM voice_signals WHERE observation_id = ?");
        signals.bind(1, checkIn.row["id"].get<std::int64_t>());
        if (signals.executeStep()) checkIn.signals = readRow(signals);
        SQLite::Statement queued(db, "SELECT * FROM sync_outbox WHERE uuid = ?");
        queued.bind(1, checkIn.row["uuid"].get<std::string>());
        if (queued.executeStep()) checkIn.outbox = readRow(queued);
        out.push_back(std::move(checkIn));
    }
    return out;
}

Json parsedText(const Json &value)
{
    return value.is_string() ? parseJson(value.get<std::string>()).value_or(Json()) : Json();
}

// The overlay over the real voice session (the WAV as the microphone, the real models) and the
// real recorder on this process's store.
struct OverlayRun {
    explicit OverlayRun(const QString &wav)
    {
        OwnerProfileService::resetForTest();
        DesktopSessionBridge::resetForTest();
        AudioCapture::setFileSource(wav, 3.0);
        recorder = std::make_shared<AudioRecordingService>();
        AudioCapture::setFileSource(std::nullopt);
        session = std::make_shared<ControllerVoiceSession>(recorder);
        VoiceCheckInDeps deps;
        deps.session = session;
        deps.store = CheckInStore::over(HealthItemsRepository{});
        deps.save.changeBus = &bus;
        deps.save.fireIntervention = [](QString, std::int64_t, std::optional<QString>) -> QCoro::Task<> { co_return; };
        deps.save.refreshBaselines = [] {};
        deps.save.track = [](const QString &, Json, AnalyticsTier) {};
        deps.keepAwake = std::make_shared<RecordingKeepAwake>();
        deps.closeAction = [this] { closed = true; };
        deps.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        overlay = std::make_unique<VoiceCheckInOverlayState>(deps);
        fileMs = FileAudioCapture::readPcm16(wav).size() / 32;
    }
    ~OverlayRun()
    {
        overlay.reset();
        runTask(AppDatabase::instance().closeAndDelete());
        OwnerProfileService::resetForTest();
        DesktopSessionBridge::resetForTest();
    }
    bool run()
    {
        overlay->open();
        overlay->firstFrameDrawn();
        if (!pumpUntil([&] { return overlay->phase() == VoiceCheckInOverlayState::Phase::listening; }, 60000)) return false;
        // As the command line does: the whole file captured and its last window analysed.
        if (!pumpUntil([&] { return recorder->recordedDurationMs() >= fileMs; }, 120000)) return false;
        if (!pumpUntil([&] { return session->controller().engine().idle(); }, 60000)) return false;
        overlay->endSession();
        return pumpUntil([&] { return closed; }, 120000);
    }

    LogChangeBus bus;
    std::shared_ptr<AudioRecordingService> recorder;
    std::shared_ptr<ControllerVoiceSession> session;
    std::unique_ptr<VoiceCheckInOverlayState> overlay;
    std::int64_t fileMs = 0;
    bool closed = false;
};

} // namespace

TEST(CheckInPaths, SameRecording_OverlayAndCommandLine_StoreTheSameCheckIn)
{
    TempAppDirs cliDirs;
    TempAppDirs overlayDirs;  // this process's folders
    const auto wav = makeSpokenFixture(overlayDirs.root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");

    const CliRun cli = checkin(cliDirs, *wav, QStringLiteral("3"));
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    std::vector<StoredCheckIn> overlayRows;
    {
        OverlayRun overlay(*wav);
        ASSERT_TRUE(overlay.run());
        overlayRows = storedCheckIns(overlayDirs);
    }
    const std::vector<StoredCheckIn> cliRows = storedCheckIns(cliDirs);
    ASSERT_EQ(overlayRows.size(), 1u);
    ASSERT_EQ(cliRows.size(), 1u);
    const StoredCheckIn &app = overlayRows[0];
    const StoredCheckIn &line = cliRows[0];

    // The row: the same columns set, the same values but for ids, times and paths.
    const std::set<std::string> ownValues{"id", "uuid", "owner_id", "reported_at", "extracted_at", "event_date",
                                          "time_of_day", "utc_offset_minutes", "voice_clip_path", "frames"};
    for (const auto &[column, value] : app.row.items()) {
        SCOPED_TRACE(column);
        EXPECT_EQ(value.is_null(), line.row[column].is_null());
        if (!ownValues.contains(column)) EXPECT_EQ(value, line.row[column]);
    }
    ASSERT_TRUE(app.row["voice_clip_path"].is_string());
    ASSERT_TRUE(line.row["voice_clip_path"].is_string());
    EXPECT_EQ(QFileInfo(QString::fromStdString(app.row["voice_clip_path"].get<std::string>())).size(),
              QFileInfo(QString::fromStdString(line.row["voice_clip_path"].get<std::string>())).size())
        << "the same speech window, encoded the same";
    EXPECT_FALSE(app.row["intervention_qualification"].is_null()) << "the command line qualifies as the app does";

    // The frames: the same windows with the same markers; their times are wall-clock.
    const Json appFrames = parsedText(app.row["frames"]), lineFrames = parsedText(line.row["frames"]);
    ASSERT_TRUE(appFrames.is_array());
    ASSERT_EQ(appFrames.size(), lineFrames.size());
    ASSERT_FALSE(appFrames.empty());
    for (std::size_t i = 0; i < appFrames.size(); ++i) {
        Json a = appFrames[i], b = lineFrames[i];
        EXPECT_NEAR(a["t"].get<double>(), b["t"].get<double>(), 1500.0) << i;
        a.erase("t");
        b.erase("t");
        EXPECT_EQ(a, b) << i;
    }

    // The features, and the outbox row waiting for each.
    ASSERT_TRUE(app.signals.is_object());
    for (const auto &[column, value] : app.signals.items())
        if (column != "observation_id" && column != "extracted_at") EXPECT_EQ(value, line.signals[column]) << column;
    for (const StoredCheckIn *checkIn : {&app, &line}) {
        ASSERT_TRUE(checkIn->outbox.is_object());
        EXPECT_EQ(checkIn->outbox["op"], "upsert");
    }
}

// The disk-full and damaged-store cases through the app's own save. The file-size limit stands
// for a full disk: under it the store (about 90 KB) still fits but the minute's clip (about
// 200 KB) does not ("documents full"); a 16 KB limit leaves no room for the store's journal
// ("application support full").
TEST(CheckInSaveCli, DiskFullOrDamagedStore_SavedWithoutClipOrNotSaved_AndSaysWhy)
{
    struct Case {
        const char *name;
        std::optional<rlim_t> limit;
        bool damageStore;
        bool saved;
        const char *kind;  // the clip's failure when saved, the save's when not
    };
    const Case cases[] = {
        {"documents full", 150 * 1024, false, true, "no_space"},
        {"application support full", 16 * 1024, false, false, "no_space"},
        {"damaged store", std::nullopt, true, false, "damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        const auto shortWav = makeSpokenFixture(dirs.root());
        const auto minute = makeSpokenFixture(dirs.root(), 6);
        if (!shortWav || !minute) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
        // A store with a check-in in it, and the models copied, before the disk fills.
        const CliRun first = checkin(dirs, *shortWav, QStringLiteral("0"));
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
        if (c.damageStore) {
            QFile store(dirs.appSupport() + QStringLiteral("/quorvane_poc.db"));
            ASSERT_TRUE(store.open(QIODevice::ReadWrite));
            store.write(QByteArray(8192, '\x5a'));
            store.close();
        }
        const QStringList clipsBefore = clipFiles(dirs);

        const CliRun run = checkin(dirs, *minute, QStringLiteral("0"), c.limit);

        EXPECT_EQ(clipFiles(dirs), clipsBefore) << "no clip without its row";
        if (c.saved) {
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const Json out = parseJson(run.out.toStdString()).value_or(Json());
            EXPECT_TRUE(out["clip"].is_null()) << out.dump();
            EXPECT_EQ(out["clip_error"]["kind"], c.kind) << out.dump();
            const std::vector<StoredCheckIn> rows = storedCheckIns(dirs);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_TRUE(rows[1].row["voice_clip_path"].is_null()) << "no row pointing at a missing clip";
            EXPECT_TRUE(rows[1].signals.is_object());
            EXPECT_TRUE(rows[1].outbox.is_object());
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("the check-in was not saved (%1)").arg(QString::fromLatin1(c.kind))))
                << run.err.toStdString();
            if (!c.damageStore) EXPECT_EQ(storedCheckIns(dirs).size(), 1u);
        }
    }
}

// A recordings folder that is a link is refused before anything is recorded, and the command's
// last line names that refusal as why the session did not start. The link's target stays empty.
TEST(CheckInSaveCli, RecordingsFolderALink_TheRefusalIsNamedAsTheCause)
{
    TempAppDirs dirs;
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(2.0f * 3.14159265f * 220.0f * float(i) / 16000.0f);
    const std::vector<std::uint8_t> bytes = wavOf(tone, 16000, 1, WavSampleType::Int16);
    const QString wav = dirs.root() + QStringLiteral("/tone.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    const QString elsewhere = dirs.root() + QStringLiteral("/elsewhere");
    const QString recordings = dirs.documents() + QStringLiteral("/recordings");
    ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(dirs.documents()));
    ASSERT_TRUE(QFile::link(elsewhere, recordings));

    const CliRun run = checkin(dirs, wav, QStringLiteral("0"));

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.out.toStdString(), "");
    const QString lastLine = run.err.trimmed().section(u'\n', -1);
    EXPECT_EQ(lastLine.toStdString(), QStringLiteral("velsa-cli: the voice session did not start: refused %1: it is a link").arg(recordings).toStdString())
        << run.err.toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_TRUE(QFileInfo(recordings).isSymLink());
}

// Twenty kills of the command line's save, half of them while its transaction is open (the
// store's rollback journal exists), half at random points of the run's second half (the stop,
// the features, the write, what follows): afterwards every check-in is whole (features, frames,
// qualification, its clip) and waits in the sync outbox.
TEST(CheckInSaveCli, KilledDuringSaves_EachCheckInWholeOrAbsentAndQueued)
{
    TempAppDirs dirs;
    const auto wav = makeSpokenFixture(dirs.root());
    if (!wav) VELSA_SKIP_WITHOUT_INSTALL("espeak-ng or sox missing");
    QElapsedTimer whole;
    whole.start();
    ASSERT_EQ(checkin(dirs, *wav, QStringLiteral("0")).exitCode, 0);  // the store exists from here on
    const qint64 runMs = whole.elapsed();

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const QString journal = dirs.appSupport() + QStringLiteral("/quorvane_poc.db-journal");
    int inTransaction = 0;
    for (int round = 0; round < 20; ++round) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(velsaCli(), {QStringLiteral("checkin"), *wav, QStringLiteral("--speed"), QStringLiteral("0")});
        ASSERT_TRUE(process.waitForStarted());
        QElapsedTimer since;
        since.start();
        if (round % 2 == 0) {
            // A journal an earlier kill left is rolled back when the run opens the store; the
            // save's own appears later.
            auto waitFor = [&](bool present) {
                while (QFileInfo::exists(journal) != present && since.elapsed() < 60000 && !process.waitForFinished(0)) QThread::usleep(100);
            };
            waitFor(false);
            waitFor(true);
            QThread::usleep(std::uniform_int_distribution<int>(0, 2000)(random));
            inTransaction += QFileInfo::exists(journal);
        } else {
            // Anywhere from the middle of the session to past the save's usual end.
            const qint64 at = std::uniform_int_distribution<qint64>(runMs / 2, runMs + runMs / 10)(random);
            while (since.elapsed() < at && !process.waitForFinished(0)) QThread::usleep(500);
        }
        process.kill();
        process.waitForFinished();
    }
    // The next run opens the store (rolling back a transaction a kill left open) and saves.
    ASSERT_EQ(checkin(dirs, *wav, QStringLiteral("0")).exitCode, 0);

    SQLite::Database db((dirs.appSupport() + QStringLiteral("/quorvane_poc.db")).toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA quick_check").getString(), "ok");
    const std::vector<StoredCheckIn> rows = storedCheckIns(dirs);
    ASSERT_GE(rows.size(), 2u);
    for (const StoredCheckIn &checkIn : rows) {
        SCOPED_TRACE(checkIn.row["id"].dump());
        EXPECT_TRUE(checkIn.signals.is_object()) << "features";
        EXPECT_FALSE(checkIn.row["frames"].is_null()) << "frames";
        EXPECT_FALSE(checkIn.row["intervention_qualification"].is_null()) << "qualification";
        EXPECT_TRUE(checkIn.outbox.is_object()) << "outbox row";
        ASSERT_TRUE(checkIn.row["voice_clip_path"].is_string());
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(checkIn.row["voice_clip_path"].get<std::string>()))) << "its clip";
    }
    RecordProperty("seed", std::to_string(seed));
    RecordProperty("check_ins", std::to_string(rows.size()));
    RecordProperty("kills_in_transaction", std::to_string(inTransaction));
    std::printf("kill rounds: seed %u, %zu check-ins stored, %d kills with the transaction open, %lld clip files without a row\n", seed,
                rows.size(), inTransaction, static_cast<long long>(clipFiles(dirs).size()) - static_cast<long long>(rows.size()));
}
