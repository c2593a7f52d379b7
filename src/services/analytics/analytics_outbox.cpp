// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_outbox.h"

#include "utils/files/atomic_file.h"
#include "utils/files/file_modes.h"
#include "utils/files/install_presence.h"
#include "utils/diagnostics/log.h"
#include "utils/files/paths.h"
#include "utils/lifetime/service_instance.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Splitting text that ends in a line break leaves an empty last piece, which is removed so that
// the line count is right for trimming: "a\nb\n" gives two lines and an empty file none. Blank
// lines further up are kept for the callers to judge.
QList<QByteArray> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

void writeLines(const QString &path, const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines) {
        // Each line gets its break back, the last one too, so the next append finds a complete
        // last line.
        text += line;
        text += '\n';
    }
    writeFileAtomically(path, text);
}

// None covers blank lines, text that does not parse and JSON that is not an object. Callers that
// count broken lines test for blank ones themselves.
std::optional<Json> decodeLine(const QByteArray &line)
{
    if (line.trimmed().isEmpty()) return std::nullopt;
    auto json = parseJson(std::string_view(line.constData(), size_t(line.size())));
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

[[noreturn]] void failAppend(const QString &path)
{
    // Reads errno, so callers must restore it if they made another system call after the one that
    // failed.
    throw std::runtime_error("cannot append to " + path.toStdString() + ": " + std::strerror(errno));
}

// Appends one line. A file that does not end in a line break (a torn or hand-edited last
// line) gets one first, so the event never joins the broken line.
void appendLine(const QString &path, const QByteArray &line)
{
    // Has to come before the open: O_CREAT would make the file again in an install that was
    // deleted.
    InstallPresence::instance().refuseIfLost(path);
    const QByteArray name = QFile::encodeName(path);
    // Opened for reading as well, because the last byte is checked with pread; O_APPEND puts the
    // writes at the end of the file.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, mode_t(kOwnerOnlyFileMode));
    if (fd < 0) failAppend(path);
    struct stat info {};
    QByteArray text = line;
    char last = '\n';
    // `last` starts as a line break and an empty file is not read, so the first event gets no
    // blank line before it.
    if (::fstat(fd, &info) != 0 || (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1)) {
        // close may overwrite errno, which failAppend turns into the message.
        const int err = errno;
        ::close(fd);
        errno = err;
        failAppend(path);
    }
    if (last != '\n') text.prepend('\n');
    // Appended in place: a file an earlier build left wider is narrowed here.
    if ((info.st_mode & 07777) != kOwnerOnlyFileMode) ::fchmod(fd, mode_t(kOwnerOnlyFileMode));
    qsizetype done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked; the loop goes on from `done`. An interrupted
        // call is repeated from the same place, and a result of zero counts as failure, since it
        // would otherwise loop without progress.
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            errno = err;
            failAppend(path);
        }
        done += n;
    }
    ::close(fd);
}

void logSkipped(int broken, const char *what)
{
    if (broken > 0)
        logWarning("⚠️", "analytics", QStringLiteral("analytics_outbox.jsonl: %1 broken line(s) %2").arg(broken).arg(QLatin1String(what)));
}

} // namespace

QCoro::Task<AnalyticsOutbox *> AnalyticsOutbox::instance()
{
    co_return &ServiceInstance<AnalyticsOutbox>::get(
        [] { return std::make_shared<AnalyticsOutbox>(AppPaths::appSupportFile(QStringLiteral("analytics_outbox.jsonl"))); });
}

void AnalyticsOutbox::resetInstanceForTest()
{
    ServiceInstance<AnalyticsOutbox>::reset();
}

AnalyticsOutbox::AnalyticsOutbox(QString path) : _path(std::move(path)), _last(std::make_shared<Step>())
{
    // The chain starts with a step that has already ended; otherwise the first `_join` would wait
    // for something nobody finishes.
    _last->done = true;
}

QCoro::Task<std::shared_ptr<AnalyticsOutbox::Step>> AnalyticsOutbox::_join(bool asLastStep)
{
    // The old tail is read and replaced with no suspension in between, so steps line up in the
    // order of the calls. A caller that joins as the last step must call `_finish`, or those
    // behind it wait forever. `snapshot` passes false: it waits for earlier work, but later
    // appends do not wait for it.
    const std::shared_ptr<Step> before = _last;
    auto mine = std::make_shared<Step>();
    if (asLastStep) _last = mine;
    if (!before->done) co_await before->waiters.wait();
    co_return mine;
}

void AnalyticsOutbox::_finish(const std::shared_ptr<Step> &step)
{
    // Set before the waiters are woken, so a `_join` that meets this step from now on does not
    // wait for a wake-up that has already happened.
    step->done = true;
    step->waiters.wakeAll();
}

QCoro::Task<> AnalyticsOutbox::enqueue(AnalyticsEvent event)
{
    const auto step = co_await _join(true);
    try {
        // A failure is caught here so that `_finish` below is reached and the chain moves on.
        _append(event);
    } catch (const std::exception &e) {
        logWarning("⚠️", "analytics", QStringLiteral("event %1 not queued: %2").arg(event.event, QString::fromUtf8(e.what())));
    }
    _finish(step);
}

QCoro::Task<std::vector<AnalyticsEvent>> AnalyticsOutbox::snapshot()
{
    co_await _join(false);
    std::vector<AnalyticsEvent> events;
    // No file simply means an empty queue; readLines would throw for it.
    if (!QFile::exists(_path)) co_return events;
    int broken = 0;
    for (const QByteArray &line : readLines(_path)) {
        if (line.trimmed().isEmpty()) continue;
        const auto json = decodeLine(line);
        std::optional<AnalyticsEvent> event = json ? AnalyticsEvent::fromJson(*json) : std::nullopt;
        // Counts both lines that are no JSON object and objects that `fromJson` refuses.
        if (!event) {
            ++broken;
            continue;
        }
        events.push_back(std::move(*event));
    }
    logSkipped(broken, "skipped");
    co_return events;
}

QCoro::Task<> AnalyticsOutbox::ack(QSet<QString> ids)
{
    const auto step = co_await _join(true);
    try {
        _ack(ids);
    } catch (const std::exception &e) {
        logWarning("⚠️", "analytics", QStringLiteral("acknowledgement not written: %1").arg(QString::fromUtf8(e.what())));
    }
    _finish(step);
}

void AnalyticsOutbox::_append(const AnalyticsEvent &event)
{
    appendLine(_path, QByteArray::fromStdString(event.toJson().dump()) + '\n');

    const auto ms = std::chrono::floor<std::chrono::milliseconds>(event.createdAt).time_since_epoch().count();
    // Tests divisibility by 32 through the low five bits: 1600 & 31 is 0 and goes on to trimming,
    // 1601 & 31 is 1 and returns. This spreads the cost of reading the whole file without keeping
    // a counter.
    if ((ms & 31) != 0) return;
    try {
        const QList<QByteArray> lines = readLines(_path);
        // With 501 lines, mid(251) keeps the newest 250 and drops the oldest 251. The separate try
        // matters: the event is already on disk, so a failed trim must not be reported as an event
        // not queued.
        if (lines.size() > kTrimAbove) writeLines(_path, lines.mid(lines.size() - kKeepLines));
    } catch (const std::exception &e) {
        logWarning("⚠️", "analytics", QStringLiteral("outbox not trimmed: %1").arg(QString::fromUtf8(e.what())));
    }
}

void AnalyticsOutbox::_ack(const QSet<QString> &ids)
{
    if (!QFile::exists(_path)) return;
    QList<QByteArray> kept;
    int broken = 0;
    for (const QByteArray &line : readLines(_path)) {
        const auto json = decodeLine(line);
        if (!json) {
            if (!line.trimmed().isEmpty()) ++broken;
            continue;
        }
        const auto id = json->find("id");
        if (id != json->end() && id->is_string() && ids.contains(QString::fromStdString(id->get<std::string>()))) continue;
        // The line's own bytes are kept instead of a fresh encoding, so keys that AnalyticsEvent
        // does not know survive the rewrite.
        kept.push_back(line);
    }
    logSkipped(broken, "dropped");
    writeLines(_path, kept);
}
