// SPDX-License-Identifier: MIT
#include "support/page_harness.h"

#include "theme/app_fonts.h"
#include "ui/navigator.h"
#include "devtools/ui_inspector.h"

#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>

namespace {
// A null state counts as loaded too, so a page that exposes no `pageState` can settle; an
// undeclared property reads back as an invalid QVariant.
bool stateLoaded(QObject *state)
{
    if (!state) return true;
    const QVariant loaded = state->property("loaded");
    return !loaded.isValid() || loaded.toBool();
}
} // namespace

PageHarness::PageHarness(int width, int height)
{
    // The static initializer runs once per process, at the first harness: the Controls style has
    // to be chosen before any QML that imports Controls is loaded.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::install();
        return true;
    }();
    (void)styled;
    _view = std::make_unique<QQuickView>();
    _view->engine()->addImportPath(QStringLiteral("qrc:/"));
    _view->setResizeMode(QQuickView::SizeRootObjectToView);
    _view->resize(width, height);
}

PageHarness::~PageHarness()
{
    // Reset by hand so that the frame is gone before the host is detached below; `_dirs` is
    // destroyed only after this body, so the folders outlast the QML.
    _view.reset();  // the frame detaches from Navigator and UiPrompts
    Navigator::instance().detachHost();
}

::testing::AssertionResult PageHarness::load(const QString &page, const QVariantMap &properties)
{
    // Checked before anything changes, so an unknown name leaves the current frame and routes as
    // they were.
    if (Navigator::pageUrl(page).isEmpty()) return ::testing::AssertionFailure() << "no page named " << page.toStdString();
    Navigator::instance().detachHost();  // a clean route stack
    // Must come before setSource, which creates the root object with these values; the page's own
    // properties travel nested under `initialProperties`.
    _view->setInitialProperties({{QStringLiteral("initialPage"), page}, {QStringLiteral("initialProperties"), properties}});
    _view->setSource(QUrl(QStringLiteral("qrc:/Velsa/ui/AppFrame.qml")));
    if (_view->status() != QQuickView::Ready) {
        QString errors;
        for (const auto &e : _view->errors()) errors += e.toString() + u'\n';
        return ::testing::AssertionFailure() << "frame failed: " << errors.toStdString();
    }
    _view->show();
    if (!QTest::qWaitForWindowExposed(_view.get())) return ::testing::AssertionFailure() << "window not exposed";
    if (!waitSettled()) return ::testing::AssertionFailure() << page.toStdString() << " did not finish loading";
    return ::testing::AssertionSuccess();
}

// The condition is tested before the deadline on every pass: one that already holds returns true
// without pumping any event, and one that comes true during the last wait still counts. With a
// ceiling of 0 it is tested once.
bool PageHarness::pumpUntil(const std::function<bool()> &condition, int ceilingMs)
{
    QDeadlineTimer deadline(ceilingMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(5);
    }
    return true;
}

bool PageHarness::waitSettled(int ceilingMs)
{
    // Page and state are looked up anew on each pass, since a route change can replace them. The
    // `page()` test is needed because without a page the state is null, which stateLoaded accepts.
    return pumpUntil([this] {
        QObject *frame = _view->rootObject();
        return frame && page() && !frame->property("busy").toBool() && stateLoaded(pageState());
    },
                     ceilingMs);
}

QQuickWindow *PageHarness::window() const
{
    return _view.get();
}

QQuickItem *PageHarness::page() const
{
    QObject *frame = _view->rootObject();
    return frame ? frame->property("currentPage").value<QQuickItem *>() : nullptr;
}

// Null both when there is no page and when the page has no `pageState`.
QObject *PageHarness::pageState() const
{
    QQuickItem *p = page();
    return p ? p->property("pageState").value<QObject *>() : nullptr;
}

QQuickItem *PageHarness::find(const QString &objectNameOrText) const
{
    if (QQuickItem *item = UiInspector::findByObjectName(window(), objectNameOrText)) return item;
    return UiInspector::findByText(window(), objectNameOrText);
}

::testing::AssertionResult PageHarness::click(const QString &objectNameOrText)
{
    QQuickItem *item = find(objectNameOrText);
    if (!item) {
        return ::testing::AssertionFailure() << "no visible item " << objectNameOrText.toStdString() << "; texts: "
                                             << visibleTexts().join(QStringLiteral(" | ")).toStdString();
    }
    // Success means only that an item was found and clicked; what the click brings about is for
    // the caller to wait for.
    UiInspector::click(item);
    return ::testing::AssertionSuccess();
}

QStringList PageHarness::visibleTexts() const
{
    QStringList texts;
    for (const QString &t : UiInspector::visibleTexts(window())) texts << t;
    return texts;
}

bool PageHarness::hasText(const QString &text) const
{
    return UiInspector::findByText(window(), text) != nullptr;
}

bool PageHarness::waitForText(const QString &text, int ceilingMs)
{
    return pumpUntil([&] { return hasText(text); }, ceilingMs);
}

// True at once if the text was never there, so a test of its disappearance should first have seen
// it.
bool PageHarness::waitForNoText(const QString &text, int ceilingMs)
{
    return pumpUntil([&] { return !hasText(text); }, ceilingMs);
}

QObject *PageHarness::findObject(const QString &objectName) const
{
    QObject *frame = _view->rootObject();
    return frame ? frame->findChild<QObject *>(objectName) : nullptr;
}

bool PageHarness::waitPopupOpened(const QString &objectName, int ceilingMs)
{
    // Looked up on each pass, so a popup created during the wait is found; until then a missing
    // one counts as not opened.
    return pumpUntil([&] {
        QObject *popup = findObject(objectName);
        return popup && popup->property("opened").toBool();
    },
                     ceilingMs);
}
