// SPDX-License-Identifier: MIT
#include "utils/diagnostics/log.h"

#include <QLoggingCategory>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr std::string_view kCategoryPrefix = "velsa.";

// Syslog priorities (sd-daemon.h): the journal reads "<N>" at the start of a line as its level.
constexpr int kPriorityError = 3;
constexpr int kPriorityWarning = 4;
constexpr int kPriorityInfo = 6;
constexpr int kPriorityDebug = 7;

struct Category {
    std::string name; // owns the text the category points at
    std::unique_ptr<QLoggingCategory> category;
};

const QLoggingCategory &categoryFor(std::string_view tag)
{
    static std::mutex mutex;
    static std::map<std::string, Category, std::less<>> categories;
    const std::lock_guard lock(mutex);
    auto it = categories.find(tag);
    if (it == categories.end()) {
        it = categories.emplace(std::string(tag), Category{logCategoryName(tag), nullptr}).first;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.name.c_str());
    }
    return *it->second.category;
}

QtMsgType messageTypeOf(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return QtDebugMsg;
    case LogLevel::info: return QtInfoMsg;
    case LogLevel::warning: return QtWarningMsg;
    case LogLevel::critical: return QtCriticalMsg;
    }
    return QtWarningMsg;
}

// Qt's own messages and this module's lines alike; a critical line is an error to the journal.
int priorityOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return kPriorityDebug;
    case QtInfoMsg: return kPriorityInfo;
    case QtWarningMsg: return kPriorityWarning;
    case QtCriticalMsg:
    case QtFatalMsg: return kPriorityError;
    }
    return kPriorityWarning;
}

// The line being logged on this thread: the handler runs inside the caller's call and prints
// these bytes as they are (no round trip through QString).
thread_local const std::string *tLine = nullptr;
// Set while another handler runs: a line it logs is printed directly, since Qt would send a
// message raised inside a handler to its default output.
thread_local bool tInHandler = false;

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// systemd sets JOURNAL_STREAM for a process whose stderr is connected to the journal.
bool toJournal()
{
    return std::getenv("JOURNAL_STREAM") != nullptr;
}

void print(QtMsgType type, const QString &message)
{
    std::string out;
    if (toJournal()) out = "<" + std::to_string(priorityOf(type)) + ">";
    if (tLine) {
        out += *tLine;
    } else {
        out += message.toUtf8().toStdString();
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const std::string_view category = context.category ? context.category : "";
    const QtMessageHandler previous = previousHandler();
    if (!category.starts_with(kCategoryPrefix) && previous) {
        tInHandler = true;
        previous(type, context, message);
        tInHandler = false;
        return;
    }
    print(type, message);
}

} // namespace

std::string logCategoryName(std::string_view tag)
{
    std::string name(kCategoryPrefix);
    for (const char c : tag) name += c == ' ' ? '_' : c;
    return name;
}

void installLogMessageHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { previousHandler() = qInstallMessageHandler(&onMessage); });
}

void logLine(LogLevel level, std::string_view emoji, std::string_view tag, std::string_view message)
{
    installLogMessageHandler();
    const QLoggingCategory &category = categoryFor(tag);
    const QtMsgType type = messageTypeOf(level);
    if (!category.isEnabled(type)) return;

    std::string line;
    line.reserve(emoji.size() + tag.size() + message.size() + 4);
    line.append(emoji).append(" [").append(tag).append("] ").append(message);
    tLine = &line;
    if (tInHandler) {
        print(type, QString());
        tLine = nullptr;
        return;
    }
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (level) {
    case LogLevel::debug: logger.debug("%s", line.c_str()); break;
    case LogLevel::info: logger.info("%s", line.c_str()); break;
    case LogLevel::warning: logger.warning("%s", line.c_str()); break;
    case LogLevel::critical: logger.critical("%s", line.c_str()); break;
    }
    tLine = nullptr;
}

void logLine(LogLevel level, std::string_view emoji, std::string_view tag, const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    logLine(level, emoji, tag, std::string_view(utf8.constData(), size_t(utf8.size())));
}
