// SPDX-License-Identifier: MIT
// The app's own command line: Qt's options pass, anything else is refused naming the word, and
// the built app answers --help, --version and a refused line without a display, a window, a
// folder, a lock or a usage event; velsa(1) lists the same options.
#include "app/app_command_line.h"

#include "services/cloud/cloud_config.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstring>

namespace {

const QString kApp = QStringLiteral(VELSA_BINARY_DIR "/src/velsa");
const QString kAppManualPage = QStringLiteral(VELSA_BINARY_DIR "/packaging/debian/man/velsa.1");

struct AppRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    QString out, err;
};

// The app over folders inside `dirs` (HOME and the runtime folder too), with no display at all:
// no window system is named, so one the app tried to reach would end it.
AppRun runApp(const QStringList &args, const TempAppDirs &dirs, const QList<QPair<QString, QString>> &extraEnv = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), dirs.root() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dirs.root() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("VELSA_APP_SUPPORT_DIR"), dirs.appSupport());
    env.insert(QStringLiteral("VELSA_DOCUMENTS_DIR"), dirs.documents());
    env.insert(QStringLiteral("VELSA_TEMP_DIR"), dirs.temp());
    for (const auto &[k, v] : extraEnv) env.insert(k, v);
    p.setProcessEnvironment(env);
    p.start(kApp, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList entriesUnder(const QString &root)
{
    QStringList out;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();)
        out << it.next().mid(root.size());
    return out;
}

// The options a usage lists: the words starting with a dash at the head of its option lines.
QStringList listedOptions(const QString &usage)
{
    QStringList out;
    static const QRegularExpression option(QStringLiteral("^  (?:-h, )?(--?[a-z]+)"), QRegularExpression::MultilineOption);
    for (auto it = option.globalMatch(usage); it.hasNext();) out << it.next().captured(1);
    return out;
}

} // namespace

TEST(AppCommandLine, QtOptionsPass_OthersRefusedNamingWhatWasTyped)
{
    using Action = AppCommandLine::Action;
    const struct {
        QStringList args;
        Action action;
        const char *problem;
    } cases[] = {
        {{}, Action::run, ""},
        {{"-platform", "offscreen", "-qwindowtitle", "Mine", "-reverse"}, Action::run, ""},
        {{"--platform", "xcb", "-style=Fusion", "-session", "s1", "-qmljsdebugger=port:1234"}, Action::run, ""},
        {{"-display", ":1", "-geometry", "400x600+0+0", "-nograb"}, Action::run, ""},
        {{"-h"}, Action::help, ""},
        {{"-platform", "offscreen", "--help"}, Action::help, ""},
        {{"--version"}, Action::version, ""},
        {{"--bogus"}, Action::refused, "unknown option --bogus"},
        {{"-bogus", "--help"}, Action::refused, "unknown option -bogus"},
        {{"-v"}, Action::refused, "unknown option -v"},
        {{"-platform"}, Action::refused, "-platform needs a value (NAME)"},
        {{"notes.txt"}, Action::refused, "unexpected argument notes.txt"},
        {{"--", "--help"}, Action::refused, "unexpected argument --help"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const AppCommandLine line = parseAppCommandLine(QStringList{QStringLiteral("velsa")} + c.args);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.problem.toStdString(), c.problem);
    }
}

// Each leaves at once: no window system is needed, and nothing is made in the folders, the home
// or the runtime folder (so no window, lock, socket, store or usage event).
TEST(AppCommandLine, HelpVersionOrRefused_LeaveWithoutAWindowAFolderOrAnEvent)
{
    const struct {
        QStringList args;
        int exitCode;
        const char *outStart;
        const char *errStart;
    } cases[] = {
        {{"--help"}, 0, "usage: velsa ", ""},
        {{"-h"}, 0, "usage: velsa ", ""},
        {{"--version"}, 0, "velsa " VELSA_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "velsa: unknown option --bogus\nusage: velsa "},
        {{"-platform"}, 2, "", "velsa: -platform needs a value (NAME)\nusage: velsa "},
    };
    // Without any window system, and with one a window could open on (closed soon if it does).
    const QList<QPair<QString, QString>> displays[] = {
        {},
        {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}, {QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("3000")}}};
    for (const auto &c : cases) {
        for (const auto &display : displays) {
            SCOPED_TRACE(c.args.join(u' ').toStdString() + (display.isEmpty() ? " without a display" : " offscreen"));
            TempAppDirs dirs;
            const AppRun run = runApp(c.args, dirs, display);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
            // What is not asked for is empty: the usage goes to one stream only.
            EXPECT_EQ(run.out.left(qsizetype(std::strlen(c.outStart))).toStdString(), c.outStart) << run.out.toStdString();
            if (*c.outStart == '\0') EXPECT_EQ(run.out.toStdString(), "");
            EXPECT_EQ(run.err.left(qsizetype(std::strlen(c.errStart))).toStdString(), c.errStart) << run.err.toStdString();
            if (*c.errStart == '\0') EXPECT_EQ(run.err.toStdString(), "");
            EXPECT_EQ(entriesUnder(dirs.root()).join(u' ').toStdString(), "");
        }
    }
}

// The options reach Qt as before: here the platform plugin itself comes from the command line.
TEST(AppCommandLine, QtOptions_TheAppStartsWithThem)
{
    TempAppDirs dirs;
    const AppRun run = runApp({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse")}, dirs,
                              {{QStringLiteral("VELSA_CLOSE_AFTER_MS"), QStringLiteral("300")}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("window shown: Velsa"))) << run.err.toStdString();
}

// velsa(1) lists what `velsa --help` lists, and says what the service address is by default
// and what an empty one does.
TEST(AppCommandLine, ManualPage_ListsTheOptionsAndTheServiceAddressDefault)
{
    TempAppDirs dirs;
    const AppRun help = runApp({QStringLiteral("--help")}, dirs);
    const QStringList options = listedOptions(help.out);
    ASSERT_TRUE(options.contains(QStringLiteral("--help")) && options.contains(QStringLiteral("--version"))
                && options.contains(QStringLiteral("-platform")))
        << help.out.toStdString();

    QFile file(kAppManualPage);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kAppManualPage.toStdString();
    QString page = QString::fromUtf8(file.readAll());
    page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    const qsizetype optionsAt = page.indexOf(QStringLiteral("\n.SH OPTIONS\n"));
    ASSERT_GE(optionsAt, 0);
    const QString optionsSection = page.mid(optionsAt, page.indexOf(QStringLiteral("\n.SH "), optionsAt + 1) - optionsAt);
    for (const QString &option : options)
        EXPECT_TRUE(optionsSection.contains(QStringLiteral(".TP\n\\fB") + option + QStringLiteral("\\fR"))
                    || optionsSection.contains(QStringLiteral("\\fR, \\fB") + option + QStringLiteral("\\fR")))
            << option.toStdString() << " is not in velsa(1)'s options:\n" << optionsSection.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("\n.SH EXIT STATUS\n")));

    const qsizetype apiAt = page.indexOf(QStringLiteral(".B VELSA_API_BASE\n"));
    ASSERT_GE(apiAt, 0);
    const QString api = page.mid(apiAt, page.indexOf(QStringLiteral("\n.TP\n"), apiAt) - apiAt);
    EXPECT_TRUE(api.contains(QStringLiteral("Default: ") + cloudApiBaseDefault())) << api.toStdString();
    EXPECT_FALSE(api.contains(QStringLiteral("every cloud service is off"))) << api.toStdString();
}
