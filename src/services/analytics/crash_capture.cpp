// SPDX-License-Identifier: MIT
#include "services/analytics/crash_capture.h"

#include "services/analytics/analytics_service.h"
#include "utils/async/async.h"
#include "utils/diagnostics/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <typeinfo>

namespace {

// Catches errors at four process-wide hooks and turns them into scrubbed, rate-limited crash
// reports. `install` saves the handler it finds at each hook in one shared state, and the new
// handlers read that state when they run, to pass the error on. The hooks meet in `_record`, which
// drops repeats, builds the properties and gives them to the test sink, or to the analytics
// service when no sink is set.
struct Installed {
    bool done = false;
    FrameworkErrors::Handler framework;
    QtMessageHandler qt = nullptr;
    std::terminate_handler terminate = nullptr;
    SpawnErrorHandler spawn;
    bool spawnReplaced = false;
};

Installed &installed()
{
    static Installed state;
    return state;
}

// Empty unless a test sets one; `_record` then goes to the analytics service.
CrashCapture::Sink &sink()
{
    static CrashCapture::Sink s;
    return s;
}

// True while `_record` runs, so an error raised by the recording itself does not start another
// one.
bool recording = false;

// Last report per type and message, for the once-a-minute limit.
QHash<QString, std::chrono::steady_clock::time_point> &lastSent()
{
    static QHash<QString, std::chrono::steady_clock::time_point> sent;
    return sent;
}
constexpr auto kRepeatWindow = std::chrono::minutes(1);

QString demangle(const char *name)
{
    if (!name) return QStringLiteral("unknown");
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // A name that cannot be demangled, such as a plain C symbol, is kept as it is.
    QString result = QString::fromUtf8(status == 0 && plain ? plain : name);
    // The demangler allocates its result with malloc, so it is released with free; null is allowed
    // here.
    std::free(plain);
    return result;
}

// "binary(mangled+0x1f) [0x…]" with the symbol demangled.
QString demangleFrame(const char *line)
{
    QString text = QString::fromUtf8(line);
    const qsizetype open = text.indexOf(u'(');
    const qsizetype plus = text.indexOf(u'+', open);
    // Covers a line without "(" or "+" and one with no symbol between them: "app(+0x1f)" stays
    // unchanged, while "app(_Z3foov+0x1f)" becomes "app(foo()+0x1f)".
    if (open < 0 || plus <= open + 1) return text;
    const QByteArray symbol = text.mid(open + 1, plus - open - 1).toUtf8();
    return text.left(open + 1) + demangle(symbol.constData()) + text.mid(plus);
}

void describeInto(std::exception_ptr error, QString &type, QString &message)
{
    try {
        // Throwing the error again is the way to reach its real type; a null pointer falls through
        // to "unknown" and "no error".
        if (error) std::rethrow_exception(error);
        type = QStringLiteral("unknown");
        message = QStringLiteral("no error");
    } catch (const std::exception &e) {
        type = demangle(typeid(e).name());
        message = QString::fromUtf8(e.what());
    } catch (...) {
        // Names types outside `std::exception` too: for `throw 42` the type is "int".
        const std::type_info *info = abi::__cxa_current_exception_type();
        type = demangle(info ? info->name() : nullptr);
        message = QStringLiteral("non-standard error");
    }
}

void recordQtMessage(const QString &category, const std::optional<QString> &context, const QString &message, const QString &stack)
{
    CrashCapture::_record(QStringLiteral("QtFatalMsg"), message, category, stack, context);
}

// Warnings and critical messages are the platform layers' word on the machine's state (no sound
// server, no notification daemon) and are only logged, by the previous handler; a fatal message
// ends the process and is a crash.
void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && !recording) {
        // The context's C strings are copied into QStrings here, since the queued call below may
        // run after they are gone.
        const QString category = QString::fromUtf8(context.category ? context.category : "default");
        std::optional<QString> where;
        if (context.file)
            where = QStringLiteral("%1:%2 %3").arg(QString::fromUtf8(context.file)).arg(context.line).arg(QString::fromUtf8(context.function ? context.function : ""));
        // Taken before any change of thread, because a queued call would see the stack of the
        // application's thread. The 2 leaves out `currentStack` and this handler.
        const QString stack = CrashCapture::currentStack(2);
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread()) {
            QMetaObject::invokeMethod(
                app, [=] { recordQtMessage(category, where, message, stack); },
                Qt::QueuedConnection);
        } else {
            recordQtMessage(category, where, message, stack);
        }
    }
    if (installed().qt) installed().qt(type, context, message);
}

void onTerminate()
{
    // There is no current exception when `std::terminate` is called directly; nothing is recorded
    // then.
    if (std::exception_ptr error = std::current_exception()) {
        const auto [type, message] = CrashCapture::describe(error);
        CrashCapture::_record(type, message, QStringLiteral("terminate"), CrashCapture::currentStack(2), std::nullopt);
    }
    if (installed().terminate) installed().terminate();
    // A terminate handler must not return, so this ends the process if the previous one does.
    std::abort();
}

// Compares the stored function pointer itself; a lambda that merely calls `onZoneError` does not
// match. Without this check `install` would wrap the zone's handler around itself and each error
// would be handled twice.
bool isZoneEntry(const SpawnErrorHandler &handler)
{
    using Entry = void (*)(std::string_view, std::exception_ptr);
    const Entry *target = handler.target<Entry>();
    return target && *target == &CrashCapture::onZoneError;
}

} // namespace

CrashCapture::Description CrashCapture::describe(std::exception_ptr error)
{
    Description d;
    describeInto(error, d.type, d.message);
    return d;
}

void CrashCapture::install()
{
    Installed &state = installed();
    // A second run would save these same handlers as the previous ones, and each would then call
    // itself without end.
    if (state.done) return;
    state.done = true;

    state.framework = FrameworkErrors::handler();
    FrameworkErrors::setHandler([](const FrameworkErrorReport &report) {
        onFrameworkError(report);
        if (installed().framework) installed().framework(report);
    });
    installLogMessageHandler(); // first, so the app's lines pass through crash capture's handler
    state.qt = qInstallMessageHandler(&onQtMessage);
    state.terminate = std::set_terminate(&onTerminate);
    state.spawn = spawnErrorHandler();
    if (!isZoneEntry(state.spawn)) {
        state.spawnReplaced = true;
        setSpawnErrorHandler([](std::string_view tag, std::exception_ptr error) {
            onZoneError(tag, error);
            if (installed().spawn) installed().spawn(tag, error);
        });
    }
    logInfo("💥", "crash", "crash capture installed");
}

void CrashCapture::uninstallForTest()
{
    Installed &state = installed();
    // Without a completed `install` there are no saved handlers to put back. The test sink is left
    // as it is in either case.
    if (state.done) {
        FrameworkErrors::setHandler(state.framework);
        qInstallMessageHandler(state.qt);
        std::set_terminate(state.terminate);
        if (state.spawnReplaced) setSpawnErrorHandler(state.spawn);
    }
    // Clears `done` too, so `install` can run again.
    state = Installed{};
    lastSent().clear();
    recording = false;
}

void CrashCapture::setSinkForTest(Sink s)
{
    sink() = std::move(s);
}

void CrashCapture::onZoneError(std::string_view tag, std::exception_ptr error)
{
    const auto [type, message] = describe(error);
    // Logged before the limit in `_record` applies, so repeats within the minute still show in the
    // log.
    logCritical("💥", "crash", QStringLiteral("uncaught error in %1: %2: %3").arg(QString::fromUtf8(tag.data(), qsizetype(tag.size())), type, _redactHome(message)));
    _record(type, message, QStringLiteral("zone"), currentStack(2), std::nullopt);
}

void CrashCapture::onFrameworkError(const FrameworkErrorReport &report)
{
    _record(report.type, report.message, report.library, report.stack, report.context);
}

void CrashCapture::_record(const QString &type, const QString &message, const std::optional<QString> &library,
                           const std::optional<QString> &stack, const std::optional<QString> &context)
{
    if (recording) return;
    recording = true;
    try {
        const QString cleanMessage = _redactHome(message);
        // The separator keeps type "ab" with message "c" apart from type "a" with message "bc".
        // The message is not cut yet, so texts that differ only after the cut count as different.
        const QString key = type + u'\x1f' + cleanMessage;
        const auto now = std::chrono::steady_clock::now();
        auto &sent = lastSent();
        const auto last = sent.constFind(key);
        // A dropped repeat does not move the stored time: with errors at 0, 40 and 65 seconds, the
        // second is dropped and the third goes out.
        if (last != sent.cend() && now - *last < kRepeatWindow) {
            recording = false;
            return;
        }
        // Noted before the report is handed over, so one whose sink throws still uses up its
        // minute.
        sent.insert(key, now);

        Json props = Json::object();
        props["type"] = type.toStdString();
        // The home folder is scrubbed before the cut; a path cut in the middle might no longer
        // match the patterns.
        props["message"] = _trim(cleanMessage, kMessageMax).toStdString();
        props["library"] = library ? Json(library->toStdString()) : Json(nullptr);
        // Without a context the key is left out, whereas a missing library is written as null.
        if (context) props["context"] = _trim(_redactHome(*context), kContextMax).toStdString();
        Json frames = Json::array();
        for (const QString &frame : _scrubStack(stack)) frames.push_back(frame.toStdString());
        props["frames"] = std::move(frames);

        if (sink()) {
            sink()(std::move(props));
        } else {
            AnalyticsService::instance().track(QStringLiteral("app_crash"), std::move(props), AnalyticsTier::reliability);
        }
    } catch (...) {
        // Recording never stops the app.
    }
    recording = false;
}

QString CrashCapture::_trim(const QString &text, int max)
{
    if (text.size() <= max) return text;
    // The mark comes on top of `max`: 250 units cut at 200 give 201.
    return text.left(max) + QChar(0x2026);
}

QStringList CrashCapture::_scrubStack(const std::optional<QString> &stack)
{
    // Only a missing stack becomes "null"; a present but empty one gives no frames.
    const QString text = stack.value_or(QStringLiteral("null"));
    QStringList frames;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        frames << _scrubFrame(line);
        // Counts kept lines, so blank ones do not use up the limit.
        if (frames.size() == kMaxFrames) break;
    }
    return frames;
}

QString CrashCapture::_scrubFrame(const QString &line)
{
    return _trim(_redactHome(line), kFrameMax);
}

QString CrashCapture::_redactHome(QString text)
{
    // The user's own home first, wherever it lies: "/home/ann/x" and "/root/x" both become
    // "<redacted>/x" for their user, so the text does not depend on where the home is.
    const QString home = QDir::homePath();
    // A home of "/" is left out, as replacing it would hit slashes all over the text.
    if (home.size() > 1) {
        // Only the whole folder name: "/root" but not "/rootfs".
        const QRegularExpression own(QRegularExpression::escape(home) + QStringLiteral("(?![A-Za-z0-9._-])"));
        text.replace(own, QStringLiteral("<redacted>"));
    }
    static const QRegularExpression users(QStringLiteral("/Users/[^/\\s]+/"));
    static const QRegularExpression homes(QStringLiteral("/home/[^/\\s]+/"));
    text.replace(users, QStringLiteral("/Users/<redacted>/"));
    text.replace(homes, QStringLiteral("/home/<redacted>/"));
    return text;
}

QString CrashCapture::currentStack(int skipFrames)
{
    // Room for 16 addresses: after skipping 2, up to 14 lines remain, from which `_scrubStack`
    // keeps 8.
    void *addresses[kMaxFrames + 8];
    const int count = backtrace(addresses, int(std::size(addresses)));
    char **symbols = backtrace_symbols(addresses, count);
    if (!symbols) return {};
    QStringList lines;
    for (int i = skipFrames; i < count; ++i) lines << demangleFrame(symbols[i]);
    // The strings lie in one block with the array, so a single free releases them all;
    // `demangleFrame` has already copied the text.
    std::free(symbols);
    return lines.join(u'\n');
}
