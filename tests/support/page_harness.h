// SPDX-License-Identifier: MIT
// Loads one page of the app, with its state, in the app's real frame (Navigator and UiPrompts
// host included) over a private temporary folder, in an offscreen window.
//
//   PageHarness h;
//   ASSERT_TRUE(h.load("TodayPage"));          // waits until pageState.loaded is true
//   ASSERT_TRUE(h.click("Delete"));            // by objectName or visible text
//   EXPECT_TRUE(h.waitForText("Deleted."));
//   EXPECT_THAT(h.visibleTexts(), Contains("Today"));
//
// A page exposes its state as `property alias pageState: …`; a state without a `loaded`
// property counts as loaded. Everything is pumped on the event loop under a ceiling, never
// waited for a fixed time.
#pragma once

#include "support/test_env.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QQuickItem;
class QQuickView;
class QQuickWindow;

class PageHarness
{
public:
    static constexpr int kDefaultCeilingMs = 10000;

    explicit PageHarness(int width = 420, int height = 760);
    ~PageHarness();
    PageHarness(const PageHarness &) = delete;
    PageHarness &operator=(const PageHarness &) = delete;

    // Shows the page as the only route and waits until it is loaded and no transition runs.
    ::testing::AssertionResult load(const QString &page, const QVariantMap &properties = {});

    // Pumps events until `condition` holds; false when the ceiling passed first.
    static bool pumpUntil(const std::function<bool()> &condition, int ceilingMs = kDefaultCeilingMs);
    // Waits until the top page is loaded and the frame is not animating a route change.
    bool waitSettled(int ceilingMs = kDefaultCeilingMs);

    QQuickWindow *window() const;
    QQuickItem *page() const;      // the top route's page
    QObject *pageState() const;    // its `pageState`, or nullptr
    const TempAppDirs &dirs() const { return _dirs; }

    // By objectName first, else by exact visible text.
    QQuickItem *find(const QString &objectNameOrText) const;
    ::testing::AssertionResult click(const QString &objectNameOrText);
    QStringList visibleTexts() const;
    bool hasText(const QString &text) const;
    bool waitForText(const QString &text, int ceilingMs = kDefaultCeilingMs);
    bool waitForNoText(const QString &text, int ceilingMs = kDefaultCeilingMs);
    // Any object of the frame by objectName (popups are objects, not items).
    QObject *findObject(const QString &objectName) const;
    // Waits until the popup (dialog, sheet) with this objectName has finished opening.
    bool waitPopupOpened(const QString &objectName, int ceilingMs = kDefaultCeilingMs);

private:
    TempAppDirs _dirs;
    std::unique_ptr<QQuickView> _view;
};
