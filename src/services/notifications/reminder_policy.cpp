// SPDX-License-Identifier: MIT
#include "services/notifications/reminder_policy.h"

#include "services/notifications/quiet_hours.h"
#include "utils/async/async.h"
#include "utils/files/paths.h"
#include "utils/text/time.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {
// Turns the check-in history into two daily reminders. rescheduleReminders() checks the
// permission, resolves an hour (cached, then the median of recent check-ins, then a fallback for
// young installs), moves it out of the quiet hours and past now, and hands time and texts to the
// notification service. startMidnightReschedule() runs the same path again after midnight. The
// store must be loaded beforehand, because its cached hour and prompted flag are read without
// waiting for the file.
constexpr int kMidnightId = 0;
constexpr int kTypicalHourMinCheckIns = 5;
constexpr int kPrimingMinCheckIns = 5;
const QString kOnboardingMarker = QStringLiteral(".onboarding_done");
} // namespace

ReminderPolicy::ReminderPolicy(HealthItemsRepository repository, NotificationService &service,
                               NotificationStore &store)
    : _repository(std::move(repository)), _service(service), _store(store)
{
}

ReminderPolicy::~ReminderPolicy() = default;

// The bounds are inclusive and tested in rising order: 10 is still morning, 11 to 13 midday, 14 to
// 17 afternoon. The backup hour, 18, falls through to the evening text.
ReminderTexts ReminderPolicy::textsForHour(int hour)
{
    if (hour <= 10) {
        return {QStringLiteral("Good morning"),
                QStringLiteral("A few seconds \u2014 how are you waking up? Your morning check-ins are where the day's read begins.")};
    }
    if (hour <= 13) {
        return {QStringLiteral("A pause in the middle?"),
                QStringLiteral("A quick word about anything shifting since this morning \u2014 the clearer your day looks, the easier patterns are to catch.")};
    }
    if (hour <= 17) {
        return {QStringLiteral("How's the afternoon treating you?"),
                QStringLiteral("A few seconds about how the afternoon's going. Even the small stuff tells me something over time.")};
    }
    return {QStringLiteral("How did today land?"),
            QStringLiteral("A quick check-in before you wind down keeps your read honest \u2014 and recovery loves a slow finish.")};
}

QCoro::Task<> ReminderPolicy::rescheduleReminders()
{
    if (!co_await hasPermission()) co_return;
    const QDateTime now = Clock::now();
    const std::optional<int> hour = co_await _resolveMorningHour(now);
    if (!hour) {
        // Reminders scheduled earlier repeat daily, so having no hour means cancelling them, not
        // just scheduling nothing.
        co_await _service.cancelDailyAnchor();
        co_await _service.cancelAfternoonBackup();
        co_return;
    }
    const QDateTime fire = _nextDailyFireAt(now, *hour);
    // The texts follow the actual fire time, not the habit hour: a habit hour of 22 is moved to
    // 09:00 and gets the morning text.
    const ReminderTexts texts = textsForHour(fire.toLocalTime().time().hour());
    co_await _service.scheduleDailyAnchor(fire, texts.body, texts.title);
    if (!co_await _hasLoggedToday()) {
        const ReminderTexts evening = textsForHour(kBackupHour);
        // At 15:00 this gives 18:00 today; at 19:00 it gives 18:00 tomorrow.
        co_await _service.scheduleAfternoonBackup(_nextDailyFireAt(now, kBackupHour), evening.body, evening.title);
    } else {
        co_await _service.cancelAfternoonBackup();
    }
}

QCoro::Task<std::optional<int>> ReminderPolicy::_resolveMorningHour(QDateTime now)
{
    if (const std::optional<int> cached = _store.typicalHour()) co_return cached;
    if (const std::optional<int> computed = co_await _computeTypicalHour()) {
        // Stored with the caller's `now`, so the hour's age counts from this reschedule. A failed
        // write throws before any reminder is scheduled.
        co_await _store.setTypicalHour(*computed, now);
        co_return computed;
    }
    // The fallback is not cached, so the next reschedule looks at the history again.
    if (_installAgeDays(now) < 7) co_return std::optional<int>(kFallbackHour);
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> ReminderPolicy::_computeTypicalHour()
{
    const std::vector<HealthObservation> recent =
        co_await _repository.fetchObservationsSince({std::chrono::days(14), 100});
    // Also guarantees that the index into `hours` below is valid.
    if (recent.size() < static_cast<size_t>(kTypicalHourMinCheckIns)) co_return std::nullopt;
    std::vector<int> hours;
    hours.reserve(recent.size());
    for (const HealthObservation &observation : recent) hours.push_back(observation.reportedAt.toLocalTime().time().hour());
    std::sort(hours.begin(), hours.end());
    // The median keeps one unusual check-in from shifting the reminder: 7, 8, 9, 9, 21 gives 9.
    // With an even count the upper middle is taken: 7, 8, 8, 10, 11, 12 gives 10.
    co_return std::optional<int>(hours[hours.size() / 2]);
}

int ReminderPolicy::_installAgeDays(const QDateTime &now)
{
    const QFileInfo marker(AppPaths::appSupportFile(kOnboardingMarker));
    // Without a marker the age is 0, so the install counts as young and gets the fallback hour.
    if (!marker.exists()) return 0;
    const QDateTime modified = marker.lastModified();
    if (!modified.isValid()) return 0;
    // Whole days, rounded toward zero: 6 days and 23 hours is 6, still under the limit of 7.
    return static_cast<int>(modified.secsTo(now) / 86400);
}

QDateTime ReminderPolicy::_nextDailyFireAt(const QDateTime &now, int hour)
{
    QDateTime candidate(localDate(now), QTime(hour, 0), Qt::LocalTime);
    // Moved before the comparison with now: at 08:30 an hour of 6 becomes 09:00 today, which is
    // still ahead. Comparing 06:00 first would skip today.
    if (QuietHours::isQuiet(candidate)) candidate = QuietHours::nextAllowedAfter(candidate);
    if (candidate > now) return candidate;
    return sameLocalTimeNextDay(candidate);
}

QCoro::Task<bool> ReminderPolicy::_hasLoggedToday()
{
    const std::vector<HealthObservation> today = co_await _repository.fetchTodayObservations();
    co_return !today.empty();
}

QCoro::Task<bool> ReminderPolicy::shouldShowPriming()
{
    if (_store.prompted()) co_return false;
    const std::vector<HealthObservation> recent =
        co_await _repository.fetchObservationsSince({std::chrono::days(90), 6});
    co_return recent.size() >= static_cast<size_t>(kPrimingMinCheckIns);
}

QCoro::Task<bool> ReminderPolicy::requestPermissionAndPersistPrompted()
{
    const bool granted = co_await _service.requestPermission();
    // Marked whether the user granted or refused, so priming is not offered again. If the request
    // throws, the flag stays as it was.
    co_await _store.markPrompted();
    co_return granted;
}

QCoro::Task<bool> ReminderPolicy::hasPermission()
{
    const std::optional<bool> permission = co_await _service.hasPermission();
    // An unknown permission counts as none, so rescheduleReminders() then changes nothing.
    co_return permission.value_or(false);
}

void ReminderPolicy::startMidnightReschedule(DailyReminderScheduler::WallClock wallClock)
{
    // A second call replaces the scheduler, and the old one's connection goes with it. The
    // lambda's `this` relies on the same ownership: the policy owns the sender.
    _midnight = std::make_unique<DailyReminderScheduler>(wallClock);
    const QDateTime now = wallClock ? wallClock() : Clock::now();
    QObject::connect(_midnight.get(), &DailyReminderScheduler::fired, [this](int) {
        spawn(rescheduleReminders(), "reminders");
    });
    // However late a wake comes, the day has changed: reschedule once.
    _midnight->schedule(kMidnightId, nextLocalOccurrence(now, QTime(0, 0)), std::nullopt);
}
