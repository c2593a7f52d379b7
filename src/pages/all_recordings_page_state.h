// SPDX-License-Identifier: MIT
// The archive: check-ins of the last 90 days (at most 500), newest first, grouped under the day
// the wall clock showed where each was captured. Loads when it starts and after each of its own
// actions; it does not follow the change signal.
#pragma once

#include "pages/check_in_list_state.h"

#include <QDate>
#include <QDateTime>
#include <QString>

struct DayGroup {
    QString label;  // "Today", "Yesterday", "Monday"…
    QString date;   // "Mar 5"
    std::vector<HealthObservation> observations;
};

class AllRecordingsPageState : public CheckInListState
{
    Q_OBJECT
    QML_ELEMENT
    // Flattened for the list view: {kind: "header", label, date} and {kind: "card", card}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)

public:
    explicit AllRecordingsPageState(QObject *parent = nullptr) : CheckInListState(parent) {}

    QVariantList rows() const { return _rows; }

protected:
    QCoro::Task<std::vector<HealthObservation>> _fetch() override;
    void _applyExtra(const QVariant &extra) override;

private:
    friend struct AllRecordingsPageStateTestPeer;
    // Consecutive check-ins of one capture day form one group; `now` gives today's local date.
    static std::vector<DayGroup> _groupByDay(const std::vector<HealthObservation> &observations, const QDateTime &now);
    static QString _labelFor(const QDate &day, const QDate &today);
    static QString _dateString(const QDate &day);

    QVariantList _rows;
};
