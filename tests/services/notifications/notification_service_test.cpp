// SPDX-License-Identifier: MIT
#include "services/notifications/notification_service.h"

#include "data/repository_test_support.h"
#include "platform/notifications/notifier_fake.h"
#include "services/notifications/notification_test_support.h"
#include "support/test_env.h"
#include "utils/text/time.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
// The tests drive a NotificationService against a FakeNotifier and judge it at both ends: the
// calls the fake records, and the analytics events that the service's callback stores as Tracked
// values. Service coroutines are run to completion through runTask before results are checked.
// Taps travel the other way, from respond() on the fake to the service's tap notifier and to one
// tracked event. Tests built on a Case table reuse one service for all rows, so each row starts by
// clearing the calls or events left by the row before.
struct Tracked {
    QString event;
    Json props;
    AnalyticsTier tier;
};

// GoogleTest builds a new fixture object for each test, so the fake, the event list and the
// service start fresh and no test depends on another having run first.
class NotificationServiceTest : public ::testing::Test
{
protected:
    // The pinned time belongs to Clock rather than to the fixture, so it would outlive the test.
    // Dropping it here keeps a fixed instant from reaching the next test.
    void TearDown() override { Clock::setNowForTest(std::nullopt); }

    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::vector<Tracked> tracked;
    // The declaration order matters: notifier is used by this initializer and tracked is written
    // by the callback, so both come before the service and are destroyed after it. The callback
    // captures this, which ties it to the fixture's lifetime.
    NotificationService service{notifier, [this](const QString &event, Json props, AnalyticsTier tier) {
                                    tracked.push_back({event, std::move(props), tier});
                                }};
};
} // namespace

TEST_F(NotificationServiceTest, FireIntervention_IdTitleCategoryAndOrderedPayload)
{
    struct Case {
        std::int64_t observationId;
        std::optional<QString> exercise;
        // The id is 3000 plus the observation id modulo 1000, with a remainder that is not
        // negative. So 2345 gives 3345 and 1000 wraps to 3000. For -1 a plain C++ remainder would
        // give 2999, outside the 3000 to 3999 range, while the expected id is 3999.
        int id;
        // Payloads are compared as text, so key order and the lack of spaces count. A missing
        // exercise must appear as an explicit null, not as an absent key.
        const char *payload;
    };
    const Case cases[] = {
        {1, QStringLiteral("sigh"), 3001, R"({"type":"intervention","observation_id":1,"reset_exercise_id":"sigh"})"},
        {1000, QStringLiteral("ext"), 3000, R"({"type":"intervention","observation_id":1000,"reset_exercise_id":"ext"})"},
        {2345, std::nullopt, 3345, R"({"type":"intervention","observation_id":2345,"reset_exercise_id":null})"},
        {-1, QStringLiteral("coh"), 3999, R"({"type":"intervention","observation_id":-1,"reset_exercise_id":"coh"})"},
    };
    for (const Case &c : cases) {
        notifier->clear();
        runTask(service.fireIntervention(QStringLiteral("Slow down."), c.observationId, c.exercise));
        const auto changes = notifier->changes();
        // ASSERT rather than EXPECT, because the lines below index the first change and read its
        // request. A wrong count must end the test before that.
        ASSERT_EQ(changes.size(), 1u);
        const NotificationRequest &shown = *changes[0].request;
        EXPECT_EQ(changes[0].op, QStringLiteral("show"));
        EXPECT_EQ(shown.id, c.id) << c.observationId;
        EXPECT_EQ(shown.title, QStringLiteral("Take a moment before what\u2019s next"));
        EXPECT_EQ(shown.body, QStringLiteral("Slow down."));
        EXPECT_EQ(shown.category, QStringLiteral("velsa_intervention"));
        EXPECT_EQ(shown.payload, QString::fromLatin1(c.payload));
    }
}

TEST_F(NotificationServiceTest, Initialize_TwiceAndConcurrently_RegistersCategoryOnce)
{
    // Both tasks are created before either is awaited, so the second call can arrive while the
    // first initialization is still in progress. The third call then covers a service that is
    // already initialized. The lambda is a named local because the coroutine reads its captures
    // through the closure, which must live until runTask returns.
    auto both = [&]() -> QCoro::Task<> {
        auto first = service.initialize();
        auto second = service.fireIntervention(QStringLiteral("x"), 7, std::nullopt);
        co_await std::move(first);
        co_await std::move(second);
        co_await service.initialize();
    };
    runTask(both());
    int initializations = 0;
    // Other recorded operations are skipped. The checks inside the loop would pass with no
    // initialize call at all, so the count after it, exactly one, also proves that they ran.
    for (const auto &call : notifier->calls()) {
        if (call.op != u"initialize") continue;
        ++initializations;
        ASSERT_EQ(call.categories.size(), 1u);
        EXPECT_EQ(call.categories[0].id, QStringLiteral("velsa_intervention"));
        ASSERT_EQ(call.categories[0].actions.size(), 2u);
        EXPECT_EQ(call.categories[0].actions[0].id, QStringLiteral("start_reset"));
        EXPECT_EQ(call.categories[0].actions[0].title, QStringLiteral("Start reset"));
        EXPECT_EQ(call.categories[0].actions[1].id, QStringLiteral("view_call"));
        EXPECT_EQ(call.categories[0].actions[1].title, QStringLiteral("View call"));
    }
    EXPECT_EQ(initializations, 1);
}

TEST_F(NotificationServiceTest, Taps_PublishInterventionTapsAndTrackEveryType)
{
    struct Case {
        const char *name;
        std::optional<QString> action;
        std::optional<QString> payload;
        // An empty value means that no tap is published. The flag in the tap is true only for the
        // start_reset action; view_call and a tap on the body both give false.
        std::optional<InterventionNotificationTap> tap;
        // This is the type reported to analytics, which is independent of whether a tap is
        // published. A text type is passed on as it is, and an object without a type or an empty
        // or absent payload becomes "unknown". Text that is not a JSON object, or an object whose
        // type is not text, is reported as the raw payload.
        const char *type;
    };
    const QString sigh = QStringLiteral(R"({"type":"intervention","observation_id":2345,"reset_exercise_id":"sigh"})");
    // The two intervention fields fail differently. A reset_exercise_id of 3 is dropped but the
    // tap survives, while an observation_id of "5" or 5.5 suppresses the tap, since only an
    // integer is accepted.
    const Case cases[] = {
        {"start reset", QStringLiteral("start_reset"), sigh, InterventionNotificationTap{2345, true, QStringLiteral("sigh")}, "intervention"},
        {"view call", QStringLiteral("view_call"), sigh, InterventionNotificationTap{2345, false, QStringLiteral("sigh")}, "intervention"},
        {"body", std::nullopt, sigh, InterventionNotificationTap{2345, false, QStringLiteral("sigh")}, "intervention"},
        {"null exercise", QStringLiteral("start_reset"),
         QStringLiteral(R"({"type":"intervention","observation_id":5,"reset_exercise_id":null})"),
         InterventionNotificationTap{5, true, std::nullopt}, "intervention"},
        {"non-text exercise", std::nullopt, QStringLiteral(R"({"type":"intervention","observation_id":5,"reset_exercise_id":3})"),
         InterventionNotificationTap{5, false, std::nullopt}, "intervention"},
        {"no observation id", std::nullopt, QStringLiteral(R"({"type":"intervention"})"), std::nullopt, "intervention"},
        {"text observation id", std::nullopt, QStringLiteral(R"({"type":"intervention","observation_id":"5"})"), std::nullopt, "intervention"},
        {"fractional observation id", std::nullopt, QStringLiteral(R"({"type":"intervention","observation_id":5.5})"), std::nullopt, "intervention"},
        {"daily reminder", std::nullopt, QStringLiteral(R"({"type":"daily_anchor"})"), std::nullopt, "daily_anchor"},
        {"evening backup", std::nullopt, QStringLiteral(R"({"type":"afternoon_backup"})"), std::nullopt, "afternoon_backup"},
        {"no type", std::nullopt, QStringLiteral(R"({"observation_id":5})"), std::nullopt, "unknown"},
        {"non-text type", std::nullopt, QStringLiteral(R"({"type":7,"observation_id":5})"), std::nullopt, R"({"type":7,"observation_id":5})"},
        {"not JSON", std::nullopt, QStringLiteral("garbage{"), std::nullopt, "garbage{"},
        {"not an object", std::nullopt, QStringLiteral("[1,2]"), std::nullopt, "[1,2]"},
        {"empty payload", std::nullopt, QString(), std::nullopt, "unknown"},
        {"no payload", std::nullopt, std::nullopt, std::nullopt, "unknown"},
    };
    runTask(service.initialize());
    for (const Case &c : cases) {
        tracked.clear();
        // Empties the tap notifier before the next response. Otherwise the row without an
        // observation id would still see the tap for observation 5 from the row before it.
        service.tapNotifier().take();
        notifier->respond(NotificationResponse{c.action, c.payload});
        EXPECT_EQ(service.tapNotifier().value(), c.tap) << c.name;
        // One event is expected on every row, including those that publish no tap.
        ASSERT_EQ(tracked.size(), 1u) << c.name;
        EXPECT_EQ(tracked[0].event, QStringLiteral("notification_opened"));
        EXPECT_EQ(tracked[0].tier, AnalyticsTier::engagement);
        EXPECT_EQ(tracked[0].props, (Json{{"type", c.type}})) << c.name;
    }
}

TEST_F(NotificationServiceTest, TapNotifier_LaterTapReplacesAndTakeClears)
{
    // Two responses arrive with no read between them. The notifier holds one value, not a queue,
    // so the tap for observation 1 is gone and take() returns observation 2, leaving nothing
    // behind.
    runTask(service.initialize());
    notifier->respond({std::nullopt, QStringLiteral(R"({"type":"intervention","observation_id":1,"reset_exercise_id":null})")});
    notifier->respond({QStringLiteral("start_reset"), QStringLiteral(R"({"type":"intervention","observation_id":2,"reset_exercise_id":"ori"})")});
    EXPECT_EQ(service.tapNotifier().take(), (InterventionNotificationTap{2, true, QStringLiteral("ori")}));
    EXPECT_FALSE(service.tapNotifier().value());
}

TEST_F(NotificationServiceTest, ScheduleDaily_CancelsFirstAndMovesAPastTimeToTheNextCalendarDay)
{
    // The expected strings carry Berlin offsets, so the zone is fixed here and the result does not
    // depend on the machine's setting.
    ScopedTimeZone tz("Europe/Berlin");
    struct Case {
        const char *name;
        const char *now;  // UTC
        const char *at;   // UTC
        const char *first;
    };
    // A time equal to now counts as past. The move is by calendar day, not by 24 hours:
    // 09:00+01:00 on 30 March 2024 becomes 09:00+02:00 on the 31st, only 23 hours later, where
    // adding 24 would give 10:00. In autumn the gap is 25 hours, and adding 24 would give 08:00.
    const Case cases[] = {
        {"08:30 asked at 09:00", "2026-01-10T08:00:00Z", "2026-01-10T07:30:00Z", "2026-01-11T08:30:00+01:00"},
        {"still ahead", "2026-01-10T08:00:00Z", "2026-01-10T17:00:00Z", "2026-01-10T18:00:00+01:00"},
        {"equal to now", "2026-01-10T08:00:00Z", "2026-01-10T08:00:00Z", "2026-01-11T09:00:00+01:00"},
        {"spring change", "2024-03-30T09:00:00Z", "2024-03-30T08:00:00Z", "2024-03-31T09:00:00+02:00"},
        {"autumn change", "2024-10-26T08:00:00Z", "2024-10-26T07:00:00Z", "2024-10-27T09:00:00+01:00"},
    };
    for (const Case &c : cases) {
        Clock::setNowForTest(utcAt(c.now));
        notifier->clear();
        runTask(service.scheduleDailyAnchor(utcAt(c.at), QStringLiteral("body"), QStringLiteral("title")));
        const auto changes = notifier->changes();
        ASSERT_EQ(changes.size(), 2u) << c.name;
        // The whole record is compared, so the cancel must come first and carry nothing but the
        // id.
        EXPECT_EQ(FakeNotifier::callToJson(changes[0]),
                  (Json{{"op", "cancel"}, {"id", 1001}, {"first", nullptr}, {"hour", nullptr}, {"minute", nullptr}, {"title", nullptr}, {"body", nullptr}, {"payload", nullptr}}));
        EXPECT_EQ(changes[1].op, QStringLiteral("schedule_daily"));
        EXPECT_EQ(localIso(*changes[1].first), QString::fromLatin1(c.first)) << c.name;
        EXPECT_EQ(changes[1].request->payload, QStringLiteral(R"({"type":"daily_anchor"})"));
        // Daily reminders leave the category unset, unlike interventions.
        EXPECT_FALSE(changes[1].request->category);
    }

    // The backup follows the same cancel-then-schedule order under its own id, 1002, so it does
    // not replace the daily reminder at 1001. The clock still holds the last row's 2024 instant,
    // and only ids and payload are checked.
    notifier->clear();
    runTask(service.scheduleAfternoonBackup(utcAt("2026-01-10T17:00:00Z"), QStringLiteral("b"), QStringLiteral("t")));
    const auto backup = notifier->changes();
    ASSERT_EQ(backup.size(), 2u);
    EXPECT_EQ(*backup[0].cancelledId, 1002);
    EXPECT_EQ(backup[1].request->id, 1002);
    EXPECT_EQ(backup[1].request->payload, QStringLiteral(R"({"type":"afternoon_backup"})"));
}

TEST_F(NotificationServiceTest, Permission_NoneStaysNoneAndRequestReadsItAsFalse)
{
    // The third answer is "unknown". hasPermission() must pass it through so that callers can tell
    // it from a refusal, while requestPermission() returns a plain bool and folds it into false.
    const std::optional<bool> answers[] = {true, false, std::nullopt};
    for (const auto &answer : answers) {
        notifier->setPermission(answer);
        EXPECT_EQ(runTask(service.hasPermission()), answer);
        EXPECT_EQ(runTask(service.requestPermission()), answer.value_or(false));
    }
}
