// SPDX-License-Identifier: MIT
// The on-disk queue of usage events the service has not accepted yet: "analytics_outbox.jsonl"
// in application support, one event's JSON object per line, oldest first. Appends and
// acknowledgements run strictly one after another on one chain; their failures are swallowed
// (logged) so the chain never breaks. The file is appended to in place and replaced atomically
// only when it is trimmed or acknowledged. Every append starts on a line of its own, also after
// a broken last line; broken lines are logged and skipped (and dropped by the next `ack`).
#pragma once

#include "services/analytics/analytics_event.h"
#include "utils/async/async.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class AnalyticsOutbox
{
public:
    static QCoro::Task<AnalyticsOutbox *> instance();
    static void resetInstanceForTest();

    explicit AnalyticsOutbox(QString path);

    // Appends the event; about one append in 32 (creation millisecond divisible by 32) also
    // trims a file of more than 500 lines to its last 250.
    QCoro::Task<> enqueue(AnalyticsEvent event);
    // The queued events in file order, read after every operation queued before this call;
    // blank and undecodable lines are skipped. A read failure reaches the caller.
    QCoro::Task<std::vector<AnalyticsEvent>> snapshot();
    // Drops the events with these ids (and blank or undecodable lines).
    QCoro::Task<> ack(QSet<QString> ids);

    const QString &path() const { return _path; }

    static constexpr int kTrimAbove = 500;
    static constexpr int kKeepLines = 250;

private:
    struct Step {
        bool done = false;
        Waiters waiters;
    };
    // Becomes the chain's last step; resumes once the step before it has ended.
    QCoro::Task<std::shared_ptr<Step>> _join(bool asLastStep);
    static void _finish(const std::shared_ptr<Step> &step);

    void _append(const AnalyticsEvent &event);
    void _ack(const QSet<QString> &ids);

    QString _path;
    std::shared_ptr<Step> _last;
};
