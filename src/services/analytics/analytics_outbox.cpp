// SPDX-License-Identifier: MIT
#include "services/analytics/analytics_outbox.h"

#include "utils/atomic_file.h"
#include "utils/log.h"
#include "utils/paths.h"

#include <QFile>

#include <stdexcept>

namespace {

std::unique_ptr<AnalyticsOutbox> &slot()
{
    static std::unique_ptr<AnalyticsOutbox> outbox;
    return outbox;
}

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
        text += line;
        text += '\n';
    }
    writeFileAtomically(path, text);
}

std::optional<Json> decodeLine(const QByteArray &line)
{
    if (line.trimmed().isEmpty()) return std::nullopt;
    auto json = parseJson(std::string_view(line.constData(), size_t(line.size())));
    if (!json || !json->is_object()) return std::nullopt;
    return json;
}

} // namespace

QCoro::Task<AnalyticsOutbox *> AnalyticsOutbox::instance()
{
    auto &outbox = slot();
    if (!outbox) outbox = std::make_unique<AnalyticsOutbox>(AppPaths::appSupportFile(QStringLiteral("analytics_outbox.jsonl")));
    co_return outbox.get();
}

void AnalyticsOutbox::resetInstanceForTest()
{
    slot().reset();
}

AnalyticsOutbox::AnalyticsOutbox(QString path) : _path(std::move(path)), _last(std::make_shared<Step>())
{
    _last->done = true;
}

QCoro::Task<std::shared_ptr<AnalyticsOutbox::Step>> AnalyticsOutbox::_join(bool asLastStep)
{
    const std::shared_ptr<Step> before = _last;
    auto mine = std::make_shared<Step>();
    if (asLastStep) _last = mine;
    if (!before->done) co_await before->waiters.wait();
    co_return mine;
}

void AnalyticsOutbox::_finish(const std::shared_ptr<Step> &step)
{
    step->done = true;
    step->waiters.wakeAll();
}

QCoro::Task<> AnalyticsOutbox::enqueue(AnalyticsEvent event)
{
    const auto step = co_await _join(true);
    try {
        _append(event);
    } catch (const std::exception &e) {
        logLine("⚠️", "analytics", QStringLiteral("event %1 not queued: %2").arg(event.event, QString::fromUtf8(e.what())));
    }
    _finish(step);
}

QCoro::Task<std::vector<AnalyticsEvent>> AnalyticsOutbox::snapshot()
{
    co_await _join(false);
    std::vector<AnalyticsEvent> events;
    if (!QFile::exists(_path)) co_return events;
    for (const QByteArray &line : readLines(_path)) {
        const auto json = decodeLine(line);
        if (!json) continue;
        if (auto event = AnalyticsEvent::fromJson(*json)) events.push_back(std::move(*event));
    }
    co_return events;
}

QCoro::Task<> AnalyticsOutbox::ack(QSet<QString> ids)
{
    const auto step = co_await _join(true);
    try {
        _ack(ids);
    } catch (const std::exception &e) {
        logLine("⚠️", "analytics", QStringLiteral("acknowledgement not written: %1").arg(QString::fromUtf8(e.what())));
    }
    _finish(step);
}

void AnalyticsOutbox::_append(const AnalyticsEvent &event)
{
    QFile file(_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot append to " + _path.toStdString());
    const QByteArray line = QByteArray::fromStdString(event.toJson().dump()) + '\n';
    if (file.write(line) != line.size()) throw std::runtime_error("short write to " + _path.toStdString());
    file.close();

    const auto ms = std::chrono::floor<std::chrono::milliseconds>(event.createdAt).time_since_epoch().count();
    if ((ms & 31) != 0) return;
    try {
        const QList<QByteArray> lines = readLines(_path);
        if (lines.size() > kTrimAbove) writeLines(_path, lines.mid(lines.size() - kKeepLines));
    } catch (const std::exception &e) {
        logLine("⚠️", "analytics", QStringLiteral("outbox not trimmed: %1").arg(QString::fromUtf8(e.what())));
    }
}

void AnalyticsOutbox::_ack(const QSet<QString> &ids)
{
    if (!QFile::exists(_path)) return;
    QList<QByteArray> kept;
    for (const QByteArray &line : readLines(_path)) {
        const auto json = decodeLine(line);
        if (!json) continue;
        const auto id = json->find("id");
        if (id != json->end() && id->is_string() && ids.contains(QString::fromStdString(id->get<std::string>()))) continue;
        kept.push_back(line);
    }
    writeLines(_path, kept);
}
