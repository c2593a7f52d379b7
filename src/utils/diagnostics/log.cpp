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

int priorityOf(std::string_view emoji)
{
    if (emoji == "❌" || emoji == "💥") return kPriorityError;
    if (emoji == "⚠️") return kPriorityWarning;
    return kPriorityInfo;
}

// The line being logged on this thread and its priority: the handler runs inside the caller's
// call and prints these bytes as they are (no round trip through QString).
thread_local const std::string *tLine = nullptr;
thread_local int tPriority = kPriorityInfo;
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
    if (toJournal()) out = "<" + std::to_string(tLine ? tPriority : type == QtInfoMsg ? kPriorityInfo : kPriorityWarning) + ">";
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

void logLine(std::string_view emoji, std::string_view tag, std::string_view message)
{
    installLogMessageHandler();
    const QLoggingCategory &category = categoryFor(tag);
    const int priority = priorityOf(emoji);
    const QtMsgType type = priority == kPriorityInfo ? QtInfoMsg : QtWarningMsg;
    if (!category.isEnabled(type)) return;

    std::string line;
    line.reserve(emoji.size() + tag.size() + message.size() + 4);
    line.append(emoji).append(" [").append(tag).append("] ").append(message);
    tLine = &line;
    tPriority = priority;
    if (tInHandler) {
        print(type, QString());
        tLine = nullptr;
        return;
    }
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    if (type == QtInfoMsg) {
        logger.info("%s", line.c_str());
    } else {
        logger.warning("%s", line.c_str());
    }
    tLine = nullptr;
}

void logLine(std::string_view emoji, std::string_view tag, const QString &message)
{
    const QByteArray utf8 = message.toUtf8();
    logLine(emoji, tag, std::string_view(utf8.constData(), size_t(utf8.size())));
}
