// SPDX-License-Identifier: MIT
#include "widgets/priming/permission_priming_sheet.h"
#include "support/json_printer.h"

#include "devtools/ui_inspector.h"
#include "utils/async/async.h"

#include "support/blank_page_fixture.h"
#include "support/page_harness.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

// Opens the permission sheet on a blank page, answers it as a user would, and checks the returned
// bool, the actions run and the events tracked. These fakes stand in for the actions the sheet
// calls: each one records its name, and the permission request answers with grant. The lambdas
// hold a pointer to this object, so it must stay in place and outlive the sheet.
struct PrimingFakes {
    bool grant = false;
    std::vector<std::string> calls;
    std::vector<std::pair<QString, Json>> events;

    PrimingActions actions()
    {
        PrimingActions a;
        a.requestPermissionAndPersistPrompted = [this]() -> QCoro::Task<bool> {
            calls.emplace_back("requestPermission");
            co_return grant;
        };
        a.rescheduleReminders = [this]() -> QCoro::Task<> {
            calls.emplace_back("reschedule");
            co_return;
        };
        a.markPrompted = [this]() -> QCoro::Task<> {
            calls.emplace_back("markPrompted");
            co_return;
        };
        // Keeps the event name and its props in order of arrival; the tier is ignored.
        a.track = [this](const QString &event, Json props, AnalyticsTier) { events.emplace_back(event, std::move(props)); };
        return a;
    }
};

TEST(PermissionPrimingSheet, Answers_ResultEventsAndReschedule)
{
    struct Case {
        const char *name;
        bool grant;
        std::function<void(PageHarness &)> act;
        bool result;
        std::vector<std::string> calls;
        std::optional<Json> answered;  // the props of "priming_sheet_answered"; none: not sent
    };
    // The last two rows have grant set to true and still expect false, so a yes can come only from
    // pressing Enable.
    const Case cases[] = {
        {"enable, granted", true, [](PageHarness &h) { h.click("primingEnable"); }, true, {"requestPermission", "reschedule"}, Json{{"outcome", "enable_granted"}}},
        {"enable, refused", false, [](PageHarness &h) { h.click("primingEnable"); }, false, {"requestPermission"}, Json{{"outcome", "enable_denied"}}},
        {"maybe later", true, [](PageHarness &h) { h.click("primingMaybeLater"); }, false, {"markPrompted"}, Json{{"outcome", "maybe_later"}}},
        {"tap outside", true, [](PageHarness &h) { UiInspector::clickAt(h.window(), QPointF(10, 10)); }, false, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        // Declared before the harness so that it is destroyed after it, as the sheet's actions
        // point here.
        PrimingFakes fakes;
        fakes.grant = c.grant;
        PageHarness h;
        ASSERT_TRUE(h.load(writeBlankPage(h.dirs().root())));
        // Empty means not answered yet, which differs from an answer of false. Shared ownership
        // keeps the slot alive for the coroutine even if an ASSERT leaves the test early.
        auto result = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing: the closure is a temporary that dies with this statement,
        // while parameters are held in the coroutine's own frame.
        spawn([](auto slot, QCoro::Task<bool> t) -> QCoro::Task<> { *slot = co_await std::move(t); }(result, PermissionPrimingSheet::show(fakes.actions())),
              "test-priming");
        ASSERT_TRUE(h.waitPopupOpened("bottomSheet")) << c.name;
        for (const char *text : {"One quiet reminder a day.", "At your time", "Quiet hours respected", "Pattern moments", "Maybe later", "Enable"})
            EXPECT_TRUE(h.hasText(text)) << text;
        c.act(h);
        ASSERT_TRUE(PageHarness::pumpUntil([&] { return result->has_value(); })) << c.name;
        EXPECT_EQ(**result, c.result) << c.name;
        // Actions may still be running when the result arrives, so their expected number is
        // awaited.
        if (!c.calls.empty()) ASSERT_TRUE(PageHarness::pumpUntil([&] { return fakes.calls.size() == c.calls.size(); })) << c.name;
        // The condition never holds, so this pumps until its limit, giving a surplus call time to
        // show up before the exact comparison.
        PageHarness::pumpUntil([] { return false; }, 30);
        EXPECT_EQ(fakes.calls, c.calls) << c.name;
        ASSERT_GE(fakes.events.size(), 1u);
        EXPECT_EQ(fakes.events[0].first, "priming_sheet_shown");
        if (c.answered) {
            ASSERT_EQ(fakes.events.size(), 2u) << c.name;
            EXPECT_EQ(fakes.events[1].first, "priming_sheet_answered");
            EXPECT_EQ(fakes.events[1].second, *c.answered) << c.name;
        } else {
            EXPECT_EQ(fakes.events.size(), 1u) << c.name;
        }
        EXPECT_TRUE(h.waitForNoText("One quiet reminder a day.")) << c.name;
    }
}

} // namespace
