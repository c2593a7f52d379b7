// SPDX-License-Identifier: MIT
// Route results through Navigator: with a scripted host, and in the real frame.
#include "support/page_harness.h"
#include "support/test_env.h"
#include "ui/navigator.h"
#include "utils/async/async.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <optional>

namespace {
// Records the host instructions, as the QML frame would receive them.
struct ScriptedNavigatorHost {
    // Entries stay in arrival order, so a test can index them by step: after one replaceAll and
    // one push, calls[0] is the replaceAll and calls[1] the push.
    std::vector<std::pair<QString, int>> calls;  // instruction, route id
    // Kept because the lambdas are connected without a context object: nothing would cut them off
    // when this struct dies while the singleton navigator lives on.
    QMetaObject::Connection a, b, c, d;
    ScriptedNavigatorHost()
    {
        Navigator &nav = Navigator::instance();
        // Detached before the connections exist, so routes left on the singleton by an earlier
        // test are closed without being recorded here.
        nav.detachHost();
        a = QObject::connect(&nav, &Navigator::pushRequested, [this](int id, const QUrl &, const QVariantMap &) { calls.emplace_back("push", id); });
        b = QObject::connect(&nav, &Navigator::replaceAllRequested, [this](int id, const QUrl &, const QVariantMap &) { calls.emplace_back("replaceAll", id); });
        c = QObject::connect(&nav, &Navigator::popRequested, [this](int id) { calls.emplace_back("pop", id); });
        d = QObject::connect(&nav, &Navigator::maybePopRequested, [this](int id) { calls.emplace_back("maybePop", id); });
        // Attached last, once all four signals have a listener, so no instruction sent from here
        // on is missed.
        nav.attachHost();
    }
    ~ScriptedNavigatorHost()
    {
        // The lambdas write to this object through a captured pointer, so they go first. The
        // detach that follows also resolves pushes still open, and must not record into a dying
        // host.
        for (auto *conn : {&a, &b, &c, &d}) QObject::disconnect(*conn);
        Navigator::instance().detachHost();
    }
};

// Starts a push and keeps its eventual result (shared, so a push still open when the test
// ends resolves harmlessly).
struct PendingPush {
    std::shared_ptr<std::optional<QVariant>> slot = std::make_shared<std::optional<QVariant>>();
    // Two levels of "nothing": an empty optional means the push is still open, while an optional
    // holding a null QVariant means the route closed without a result. Declared after slot, since
    // it is bound to what slot points to.
    std::optional<QVariant> &result = *slot;
    void start(QString page, QVariantMap props = {})
    {
        // Everything the coroutine needs is passed as a parameter, which is copied into its frame.
        // Captures would live in the temporary lambda and be gone after the first suspension.
        spawn([](std::shared_ptr<std::optional<QVariant>> slot, QString page, QVariantMap props) -> QCoro::Task<> {
            *slot = co_await Navigator::instance().push(page, props);
        }(slot, page, props),
              "test-push");
    }
};
} // namespace

TEST(NavigatorRoutes, Push_ResolvesWithPopResult_AndFirstRouteNeverPops)
{
    ScriptedNavigatorHost host;
    Navigator &nav = Navigator::instance();
    nav.replaceAll(QStringLiteral("SplashPage"));
    PendingPush push;
    push.start(QStringLiteral("SplashPage"), {{QStringLiteral("k"), 1}});
    // Read straight after start, with no event loop turn: the first route plus the pushed one
    // makes 2.
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_FALSE(push.result);

    // The scripted host never reports back, yet the push resolves within pop itself, so the result
    // can be checked on the next line.
    EXPECT_TRUE(nav.pop(QVariant(QStringLiteral("done"))));
    ASSERT_TRUE(push.result);
    EXPECT_EQ(push.result->toString(), QStringLiteral("done"));
    EXPECT_FALSE(nav.pop(QVariant(1))) << "the first route stays";
    EXPECT_EQ(nav.depth(), 1);
    // replaceAll, push and pop make three. The refused second pop sent the host nothing, or there
    // would be a fourth.
    ASSERT_EQ(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[1].first, QStringLiteral("push"));
    // The pop must name the route that the push created, so the ids are compared with each other
    // and not with a fixed number.
    EXPECT_EQ(host.calls[2], std::make_pair(QStringLiteral("pop"), host.calls[1].second));
}

TEST(NavigatorRoutes, RoutesClosedOtherwise_ResolveNull)
{
    struct Case {
        const char *name;
        std::function<void(Navigator &)> close;
    };
    const Case cases[] = {
        {"replaceAll", [](Navigator &n) { n.replaceAll(QStringLiteral("SplashPage")); }},
        {"host detached", [](Navigator &n) { n.detachHost(); }},
    };
    for (const Case &c : cases) {
        // A fresh host for each case: the second case leaves the navigator detached, and the
        // constructor attaches it again.
        ScriptedNavigatorHost host;
        Navigator &nav = Navigator::instance();
        nav.replaceAll(QStringLiteral("SplashPage"));
        PendingPush first, second;
        first.start(QStringLiteral("SplashPage"));
        // Two pushes are open at once, so the case also covers a route lying beneath the top one.
        second.start(QStringLiteral("SplashPage"));
        c.close(nav);
        // Asserted before the next line dereferences both optionals, which is only valid when they
        // hold a value.
        ASSERT_TRUE(first.result && second.result) << c.name;
        EXPECT_TRUE(first.result->isNull() && second.result->isNull()) << c.name;
    }
}

TEST(NavigatorRoutes, UnknownPage_ResolvesNullWithoutAnyRoute)
{
    ScriptedNavigatorHost host;
    PendingPush push;
    push.start(QStringLiteral("NoSuchPage"));
    ASSERT_TRUE(push.result);
    EXPECT_TRUE(push.result->isNull());
    // No replaceAll came first, so the stack is empty from the start and the failed push must
    // leave it at 0.
    EXPECT_EQ(Navigator::instance().depth(), 0);
    EXPECT_TRUE(host.calls.empty());
}

// Pages outside the module, as files beside the test.
class NavigatorFrame : public ::testing::Test
{
protected:
    QString writePage(const QString &name, const QString &body)
    {
        const QString path = harness.dirs().root() + u'/' + name + QStringLiteral(".qml");
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The file is flushed and closed when f leaves scope, before a
        // caller can load it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("import QtQuick\nimport QtQuick.Controls\nimport Velsa\n" + body).toUtf8());
        return QUrl::fromLocalFile(path).toString();
    }
    PageHarness harness;
};

TEST_F(NavigatorFrame, BackPillWithoutAction_ClosesWithNull_PageResultOtherwise_RefusalKeepsRoute)
{
    const QString detail = writePage(QStringLiteral("Detail"), QStringLiteral(
                                                                   "Page { property bool canClose: true\n"
                                                                   "  Column { BackPill {}\n"
                                                                   "    VelsaButton { text: \"Choose\"; onClicked: Navigator.pop(\"chosen\") }\n"
                                                                   "    VelsaButton { text: \"Lock\"; onClicked: canClose = false } } }"));
    const QString home = writePage(QStringLiteral("Home"), QStringLiteral("Page { Column { BackPill {}\n Text { text: \"Home\" } } }"));
    ASSERT_TRUE(harness.load(home));

    harness.click(QStringLiteral("backPill"));  // first route: nothing happens
    EXPECT_EQ(Navigator::instance().depth(), 1);

    PendingPush viaPill, viaResult, refused;
    viaPill.start(detail);
    // The real frame needs event loop turns to bring the page in, so each step settles before the
    // next click.
    ASSERT_TRUE(harness.waitSettled());
    ASSERT_TRUE(harness.click(QStringLiteral("backPill")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return viaPill.result.has_value(); }));
    EXPECT_TRUE(viaPill.result->isNull());

    ASSERT_TRUE(harness.waitSettled());
    viaResult.start(detail);
    ASSERT_TRUE(harness.waitSettled());
    ASSERT_TRUE(harness.click(QStringLiteral("Choose")));
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return viaResult.result.has_value(); }));
    EXPECT_EQ(viaResult.result->toString(), QStringLiteral("chosen"));

    ASSERT_TRUE(harness.waitSettled());
    refused.start(detail);
    ASSERT_TRUE(harness.waitSettled());
    // Sets canClose to false on the open page, so the same pill that closed the route above must
    // now leave it alone.
    ASSERT_TRUE(harness.click(QStringLiteral("Lock")));
    ASSERT_TRUE(harness.click(QStringLiteral("backPill")));
    // A refusal has no event to wait for; settling gives a wrong close the time to show before the
    // checks below.
    harness.waitSettled();
    EXPECT_FALSE(refused.result.has_value());
    EXPECT_EQ(Navigator::instance().depth(), 2);
    EXPECT_TRUE(harness.hasText(QStringLiteral("Choose")));
}

TEST_F(NavigatorFrame, PageThatFailsToLoad_ResolvesNullAndLeavesTheStack)
{
    const QString home = writePage(QStringLiteral("Home"), QStringLiteral("Page { Text { text: \"Home\" } }"));
    // A property with no value after the colon is a QML syntax error, so the component can never
    // be created.
    const QString broken = writePage(QStringLiteral("Broken"), QStringLiteral("Page { Text { text: } }"));
    ASSERT_TRUE(harness.load(home));
    PendingPush push;
    push.start(broken);
    ASSERT_TRUE(PageHarness::pumpUntil([&] { return push.result.has_value(); }));
    EXPECT_TRUE(push.result->isNull());
    // The broken route has been taken off again, leaving Home alone on the stack.
    EXPECT_EQ(Navigator::instance().depth(), 1);
    EXPECT_TRUE(harness.hasText(QStringLiteral("Home")));
}
