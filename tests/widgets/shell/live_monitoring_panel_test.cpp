// SPDX-License-Identifier: MIT
// The expanded live panel from the largest window down to the smallest: every marker row and
// the large "End" lie inside the window and none under another, unscrolled.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {
const char *kScene = R"(
import QtQuick
import Velsa
Item {
    QtObject {
        id: overlay
        property bool expanded: true
        property string elapsedText: "0:02"
        property string latestWindowLabel: "Waiting for first window"
        property string inputNotice: "%1"
        property var waveHeights: [0.2, 0.5, 0.8, 0.4]
        property string waveTone: "owner"
        property var markerRows: ["Energy", "Stress", "Fatigue", "Confidence", "Speech Clarity", "Vocal Strain"].map(
            function(label) { return { label: label, waiting: true, position: 0.5, gentle: false, status: "Waiting" } })
        function endSession() {}
        function expandMonitoring() {}
        function collapseMonitoring() {}
    }
    VoiceListeningView { anchors.fill: parent; overlayState: overlay }
}
)";

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The visible text items showing exactly `text`, through the item tree (a Repeater's rows are
// items of their column, not its QObject children).
void textItems(QQuickItem *item, const QString &text, QList<QQuickItem *> &found)
{
    if (!item->isVisible()) return;
    if (item->property("text").toString() == text && item->metaObject()->indexOfProperty("wrapMode") >= 0) found << item;
    for (QQuickItem *child : item->childItems()) textItems(child, text, found);
}
} // namespace

TEST(LiveMonitoringPanel, Expanded_EveryMarkerAndEndInView_DownToTheSmallestWindow)
{
    // Also with the line a change of microphone adds under the top row.
    const QString notice = QStringLiteral("Now listening through Built-in Audio Analog Stereo");
    for (const QString &shownNotice : {QString(), notice}) {
        for (const QSize size : {QSize(420, 760), QSize(360, 640), QSize(360, 600), QSize(360, 560)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(shownNotice).toStdString());
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/"));
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            QQmlComponent component(view.engine());
            component.setData(QString::fromUtf8(kScene).arg(shownNotice).toUtf8(), QUrl(QStringLiteral("qrc:/live_monitoring_panel_test.qml")));
            ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
            view.setContent(QUrl(), &component, component.create());
            view.resize(size);
            // A frame is drawn only after every pending layout pass: the first one shows the card settled.
            QSignalSpy frames(&view, &QQuickWindow::frameSwapped);
            view.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
            ASSERT_TRUE(QTest::qWaitFor([&] { return frames.count() > 0; }, 10000));
            QQuickItem *root = view.rootObject();

            const QRectF window(QPointF(0, 0), QSizeF(size));
            auto *scroll = root->findChild<QQuickItem *>(QStringLiteral("liveMonitoringScroll"));
            auto *end = root->findChild<QQuickItem *>(QStringLiteral("endExpanded"));
            ASSERT_NE(scroll, nullptr);
            ASSERT_NE(end, nullptr);
            EXPECT_DOUBLE_EQ(scroll->property("contentY").toDouble(), 0.0);
            const QRectF shown = sceneRect(scroll);
            const QRectF endRect = sceneRect(end);
            EXPECT_TRUE(window.contains(endRect)) << endRect.y() << "+" << endRect.height();
            EXPECT_LE(shown.bottom(), endRect.top()) << "the markers' area runs under End";
            QStringList expected = {"Energy", "Stress", "Fatigue", "Confidence", "Speech Clarity", "Vocal Strain"};
            if (!shownNotice.isEmpty()) expected << shownNotice;
            for (const QString &label : expected) {
                QList<QQuickItem *> texts;
                textItems(root, label, texts);
                ASSERT_EQ(texts.size(), 1) << label.toStdString();
                const QRectF rect = sceneRect(texts.first());
                EXPECT_TRUE(shown.contains(rect)) << label.toStdString() << " at " << rect.y() << ", shown " << shown.top() << "–" << shown.bottom();
            }
        }
    }
}
