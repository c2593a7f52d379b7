// SPDX-License-Identifier: MIT
// Runs the built executables as a user or script would.
#include "support/private_mount.h"
#include "support/test_env.h"
#include "utils/text/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {
// Starts the built app and command-line tool as child processes, with their folders redirected
// into a temporary tree, and judges them by exit code, captured output and the files they leave
// behind. Runs whose result alone matters go through runProgram, which blocks until the end and
// hands back a ProgramRun. Tests that must act while a process is alive hold the QProcess
// themselves. The folders of one TempAppDirs are the state that successive runs in a test share,
// so the order of runs matters wherever a later one meets what an earlier one wrote.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
};

// The app's folders under `dirs`, offscreen, with `extraEnv` on top.
QProcessEnvironment programEnvironment(const TempAppDirs &dirs, const QList<QPair<QString, QString>> &extraEnv)
{
    // The child inherits the caller's environment first, and insert replaces a value that is
    // already there, so folder variables set in the developer's shell cannot redirect a test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Applied last, so a test can override even the variables set above.
    for (const auto &[k, v] : extraEnv) env.insert(k, v);
    return env;
}

// Waits without an event loop of its own, so it suits only programs that end by themselves. A run
// longer than 60 s is recorded as a failure but does not stop the calling test; the QProcess
// destructor then kills the child.
ProgramRun runProgram(const QString &program, const QStringList &args, const TempAppDirs &dirs,
                      const QList<QPair<QString, QString>> &extraEnv = {})
{
    QProcess p;
    p.setProcessEnvironment(programEnvironment(dirs, extraEnv));
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    // An exit code means something only after a normal exit. A crash becomes -1, so it can match
    // neither the 0 nor the 1 the tests expect.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// The directory macro is a string literal joined to the path at compile time, so the tests run the
// executables of the build tree they were compiled for.
const QString kCli = QStringLiteral(VELSA_BINARY_DIR "/tools/velsa-cli");
const QString kApp = QStringLiteral(VELSA_BINARY_DIR "/src/velsa");
} // namespace

TEST(AppSmoke, Velsa_StartsOffscreenAndExitsWhenWindowCloses)
{
    TempAppDirs dirs;
    // The variable makes the app close its own window after 300 ms. Without it nobody would close
    // the window and runProgram would sit out its timeout.
    const ProgramRun run = runProgram(kApp, {}, dirs, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("300")}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("MB  (+")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("startup (no models loaded)"));
    EXPECT_TRUE(run.err.contains("window shown: Velsa"));
}

// Every line the app logs goes through its tag's category: with them all off, a start (here the
// first run's) prints none.
TEST(AppSmoke, Velsa_EveryLogCategoryOff_PrintsNoLine)
{
    TempAppDirs dirs;
    // A desktop session's runtime folder, without which Qt itself warns.
    const QString runtime = dirs.root() + QStringLiteral("/runtime");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // Qt also warns when the runtime folder is open to others, so it gets owner-only permissions.
    // This has to follow mkpath, which creates the folder with default ones.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Four seconds instead of 300 ms leave the work that follows the window's appearance time to
    // reach its log lines.
    const ProgramRun run = runProgram(kApp, {}, dirs,
                                      {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("4000")},
                                       {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
                                       {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velsa.*=false")}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Compared as text rather than tested for emptiness, so a failure prints the line that slipped
    // through. Anything on stderr counts, Qt's own warnings included.
    EXPECT_EQ(run.err.toStdString(), "");
}

// A store that cannot be opened is the machine's state, not a fault of the code: the chores of a
// start log their failures, and none is reported as a crash or queued as one.
TEST(AppSmoke, Velsa_DamagedStore_NoCrashLoggedOrQueued)
{
    TempAppDirs dirs;
    ASSERT_TRUE(QDir().mkpath(dirs.appSupport()));
    // Both files must exist before the start. 4096 copies of one byte cannot form a database
    // header, so opening the store fails, whereas a missing or empty file could simply become a
    // new database.
    for (const auto &[name, content] : {std::pair{".onboarding_done", QByteArray("done")}, {"quorvane_poc.db", QByteArray(4096, '\x5a')}}) {
        QFile file(dirs.appSupport() + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes at the end of each pass, which flushes the bytes to disk before the app
        // is started.
        file.write(content);
    }
    const ProgramRun run = runProgram(kApp, {}, dirs, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("4000")}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("cannot open database")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("uncaught")) << run.err.toStdString();
    QFile outbox(dirs.appSupport() + QStringLiteral("/analytics_outbox.jsonl"));
    // No outbox file means nothing was queued, so a failed open passes; only an existing file is
    // searched.
    if (outbox.open(QIODevice::ReadOnly)) EXPECT_FALSE(outbox.readAll().contains("app_crash"));
}

// A second app over the same folder says so and leaves; the first keeps its socket and runs on.
TEST(AppSmoke, Velsa_SecondInstanceSameFolder_ExitsAndFirstKeepsRunning)
{
    TempAppDirs dirs;
    // Held here because runProgram would block until this instance ended, and it has to stay alive
    // while the second one runs.
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    first.setProcessEnvironment(env);
    first.start(kApp);
    const QString socket = dirs.appSupport() + QStringLiteral("/velsa_host.sock");
    // The socket's appearance shows that the first instance has taken the folder. Starting the
    // second any earlier would leave it open which of the two wins.
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(socket); }, 30000));

    const ProgramRun second = runProgram(kApp, {}, dirs);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains("Velsa is already running for")) << second.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(socket));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(10000));
}

// A clean quit (the window closed, the automation's "quit") takes the host socket away with it;
// after a crash the socket stays behind, and the next start replaces it and takes it away too.
TEST(AppSmoke, Velsa_HostSocket_GoneAfterACleanQuit_AStaleOneReplacedAtTheNextStart)
{
    TempAppDirs dirs;
    const QString socket = dirs.appSupport() + QStringLiteral("/velsa_host.sock");
    const QString automation = dirs.root() + QStringLiteral("/automation.sock");
    // Returns without waiting, so the caller can act on the live process. Each start uses the same
    // `dirs`, which is how a socket left by one run meets the next. A QProcess can be neither
    // copied nor moved, hence the pointer.
    auto started = [&](const QList<QPair<QString, QString>> &extraEnv) {
        auto app = std::make_unique<QProcess>();
        app->setProcessEnvironment(programEnvironment(dirs, extraEnv));
        app->start(kApp);
        return app;
    };

    // The window closed, as a user closes it.
    {
        const ProgramRun run = runProgram(kApp, {}, dirs, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("300")}});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Proves that the socket did exist during the run. Without this the absence check below
        // would also pass for an app that never listened.
        ASSERT_TRUE(run.err.contains(QStringLiteral("host socket listening at %1").arg(socket).toUtf8())) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(socket)) << "after the window closed";
    }
    // The automation's "quit".
    {
        auto app = started({{QStringLiteral("VELSA_AUTOMATION"), automation}});
        // Both sockets are awaited: the automation one to send the command, the host one because
        // its removal is what is being tested.
        ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(socket) && QFileInfo::exists(automation); }, 30000));
        QLocalSocket client;
        client.connectToServer(automation);
        ASSERT_TRUE(client.waitForConnected(5000));
        // A newline ends a request. It stands outside the raw string, where \n would be two plain
        // characters.
        client.write(R"({"cmd": "quit"})" "\n");
        client.flush();
        ASSERT_TRUE(app->waitForFinished(30000));
        EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(socket)) << "after quit";
        EXPECT_FALSE(QFileInfo::exists(automation));
    }
    // A crash leaves it; the next start replaces it.
    {
        auto app = started({});
        ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(socket); }, 30000));
        // On Unix this is SIGKILL, which a process cannot catch, so no cleanup code runs.
        app->kill();
        ASSERT_TRUE(app->waitForFinished(10000));
        // The precondition for the next step: with no stale file in place, a successful start
        // would prove nothing about replacing one.
        ASSERT_TRUE(QFileInfo(socket).exists()) << "a killed app removes nothing";
        const ProgramRun next = runProgram(kApp, {}, dirs, {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("300")}});
        EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
        // A Unix socket cannot be bound to a path that already exists, so listening at the same
        // path again shows that the stale file was removed first.
        EXPECT_TRUE(next.err.contains(QStringLiteral("host socket listening at %1").arg(socket).toUtf8())) << next.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(socket));
    }
}

// An application-support folder where no lock can be made is no running app: the app says
// what is wrong with the folder and leaves.
TEST(AppSmoke, Velsa_FolderReadOnlyOrFull_SaysWhyAndExits)
{
    struct Case {
        const char *name;
        MountKind kind;
        const char *reason;
    };
    for (const Case &c : {Case{"read-only", MountKind::readOnly, "the folder is read-only"},
                          Case{"full", MountKind::full, "the disk is full"}}) {
        SCOPED_TRACE(c.name);
        TempAppDirs dirs;
        ASSERT_TRUE(QDir().mkpath(dirs.appSupport()));
        // Encoded before the start because the modifier below runs between fork and exec, where
        // allocating memory can deadlock. The lambda takes its own copies of the bytes and the
        // kind.
        const QByteArray mountPoint = QFile::encodeName(dirs.appSupport());
        const MountKind kind = c.kind;
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        // The child mounts over the support folder itself, before the app's program is loaded, so
        // the app meets the read-only or full folder from its first instruction.
        app.setChildProcessModifier([mountPoint, kind] {
            // _exit leaves the forked child at once, without running exit handlers or flushing
            // buffers copied from the test process. 77 marks a failed mount, distinct from the
            // app's own exit code 1.
            if (!mountPrivateTmpfs(mountPoint.constData(), kind)) _exit(77);
        });
        app.start(kApp);
        ASSERT_TRUE(app.waitForFinished(60000));
        const QByteArray err = app.readAllStandardError();
        // Has to come before the expectations: with 77 the app never ran, so there is no message
        // to check.
        if (app.exitCode() == 77) VELSA_SKIP_WITHOUT_INSTALL("mounting a private tmpfs needs the privilege to mount");
        EXPECT_EQ(app.exitCode(), 1) << err.toStdString();
        // For the first case the line reads "cannot lock", the folder's path, then "the folder is
        // read-only — exiting". The path is compared in its encoded form, as bytes.
        EXPECT_TRUE(err.contains(QByteArray("cannot lock ") + mountPoint + ": " + c.reason + " — exiting")) << err.toStdString();
        EXPECT_FALSE(err.contains("already running")) << err.toStdString();
    }
}

TEST(CliDbOpen, FreshFolder_CreatesDatabaseAndOwnerFile_SecondRunSameId)
{
    TempAppDirs dirs;
    const ProgramRun first = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("open")}, dirs);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const auto json = parseJson(first.out.toStdString());
    ASSERT_TRUE(json && json->is_object()) << first.out.toStdString();
    // Tied to the schema version: a change that raises user_version must change this number too.
    EXPECT_EQ((*json)["user_version"], 47);
    EXPECT_EQ((*json)["path"], (dirs.appSupport() + QStringLiteral("/quorvane_poc.db")).toStdString());
    const std::string owner = (*json)["owner_id"];
    EXPECT_EQ(owner.size(), 22u);

    const QString ownerFile = dirs.appSupport() + QStringLiteral("/owner_profile.json");
    // Taken between the runs. An equal time afterwards shows that the second run read the owner
    // file and did not rewrite it, even with the same content.
    const auto stamp = QFileInfo(ownerFile).lastModified();
    const ProgramRun second = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("open")}, dirs);
    ASSERT_EQ(second.exitCode, 0);
    EXPECT_EQ((*parseJson(second.out.toStdString()))["owner_id"], owner);
    EXPECT_EQ(QFileInfo(ownerFile).lastModified(), stamp);
}

// Processes starting together on a fresh folder agree on one owner id (two ids would hide one
// process's check-ins from the other) and none fails on the other's temporary file.
TEST(CliDbOpen, ConcurrentFirstRuns_OneOwnerIdAllSucceed)
{
    TempAppDirs dirs;
    std::vector<std::unique_ptr<QProcess>> runs;
    // All eight are started before any is waited for, so their first opens can overlap. Waiting
    // inside this loop would run them one after another and test no race.
    for (int i = 0; i < 8; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
        env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
        env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        runs.back()->setProcessEnvironment(env);
        runs.back()->start(kCli, {QStringLiteral("db"), QStringLiteral("open")});
    }
    std::set<std::string> owners;
    for (auto &p : runs) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        const auto json = parseJson(p->readAllStandardOutput().toStdString());
        ASSERT_TRUE(json && json->contains("owner_id"));
        // Equal ids collapse in the set: eight agreeing processes leave one entry, and a single
        // dissenter makes it two.
        owners.insert((*json)["owner_id"].get<std::string>());
    }
    EXPECT_EQ(owners.size(), 1u);
}

// A damaged owner file must not hide the stored check-ins: the owner id comes back from them.
TEST(CliDbOpen, DamagedOwnerFile_StoredCheckInsStayVisible)
{
    TempAppDirs dirs;
    // Fixes the clock at 13:00 UTC on the day of the seeded check-ins, 09:00 and 10:00, so that
    // `db today` lists both whatever the real date or the machine's time zone.
    const QList<QPair<QString, QString>> env{{QStringLiteral("VELSA_NOW"), QStringLiteral("2026-03-10T13:00:00Z")},
                                             {QStringLiteral("TZ"), QStringLiteral("UTC")}};
    const QString seed = dirs.root() + QStringLiteral("/seed.json");
    {
        QFile file(seed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"checkins": [{"reported_at": "2026-03-10T09:00:00.000Z", "description": "a"},
                                    {"reported_at": "2026-03-10T10:00:00.000Z", "description": "b"}]})");
    }
    ASSERT_EQ(runProgram(kCli, {QStringLiteral("seed"), seed}, dirs, env).exitCode, 0);
    const QString ownerFile = dirs.appSupport() + QStringLiteral("/owner_profile.json");
    QFile original(ownerFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The healthy owner file as the seed run left it, kept as the reference for what each recovery
    // must restore.
    const QByteArray stored = original.readAll();
    original.close();

    // Four kinds of damage: an empty file, valid JSON without an id, an id of the wrong type, and
    // bytes that are not JSON.
    for (const QByteArray &damage : {QByteArray(""), QByteArray("{}"), QByteArray(R"({"owner_uuid":12345})"),
                                     QByteArray("\x7f\x45\x4c\x46\x02\x01\xff", 7)}) {
        SCOPED_TRACE(damage.toStdString());
        QFile file(ownerFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
        // Closing flushes the damage to disk; the CLI must not read the file while the bytes are
        // still buffered here.
        file.close();

        const ProgramRun today = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("today")}, dirs, env);
        ASSERT_EQ(today.exitCode, 0) << today.err.toStdString();
        const auto rows = parseJson(today.out.toStdString());
        ASSERT_TRUE(rows && rows->is_array());
        // A freshly made id would match neither stored row and give 0 here, so 2 shows that the
        // old id is in use again.
        EXPECT_EQ(rows->size(), 2u) << today.err.toStdString();
        EXPECT_TRUE(today.err.contains("owner id recovered from the stored check-ins")) << today.err.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Byte for byte the original, which also means that the next kind of damage starts from a
        // healthy file.
        EXPECT_EQ(file.readAll(), stored);
    }
}

TEST(CliDbOpen, CorruptDatabase_OneErrorNoCrash)
{
    TempAppDirs dirs;
    QDir().mkpath(dirs.appSupport());
    QFile f(dirs.appSupport() + QStringLiteral("/quorvane_poc.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    const ProgramRun run = runProgram(kCli, {QStringLiteral("db"), QStringLiteral("open")}, dirs);
    EXPECT_EQ(run.exitCode, 1);
    // A script reading stdout gets nothing rather than half a result; the error goes to stderr
    // alone.
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("not a database")) << run.err.toStdString();
    // The damaged file keeps its size: a failed open neither truncates it nor puts a new database
    // in its place.
    EXPECT_EQ(QFileInfo(f.fileName()).size(), 4096);
}
