// SPDX-License-Identifier: MIT
// Theme's translucent colours as QML reads them: the alpha of an ARGB entry survives, and the
// fractional entries are the very colours Qt.rgba builds.
#include "theme/theme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

namespace {
// Reads `expression` as a QML colour, with the Velsa module at hand.
QColor qmlColor(QQmlEngine &engine, const QString &expression)
{
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport Velsa\nQtObject { property color value: " + expression + " }").toUtf8(), QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object ? object->property("value").value<QColor>() : QColor();
}
} // namespace

TEST(ThemePalette, TranslucentEntriesKeepTheirAlpha_FractionEntriesMatchQtRgba)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    struct Case {
        const char *theme, *literal;
    };
    for (const Case c : {Case{"shadowSoft", "\"#140F172A\""}, Case{"scrim", "\"#B3000000\""},
                         Case{"clearWhite", "\"#00FFFFFF\""}, Case{"resetTrack", "\"#330F766E\""},
                         Case{"primary", "\"#0F766E\""}, Case{"markWash", "Qt.rgba(1, 1, 1, 0.12)"},
                         Case{"gaugeShadow", "Qt.rgba(0.06, 0.09, 0.16, 0.04)"},
                         Case{"micGlowClear", "Qt.rgba(0xF5 / 255, 0x9E / 255, 0x0B / 255, 0)"},
                         Case{"buttonShadow", "Qt.rgba(0x0F / 255, 0x76 / 255, 0x6E / 255, 0.32 / 4)"}}) {
        const QColor expected = qmlColor(engine, QString::fromLatin1(c.literal));
        ASSERT_TRUE(expected.isValid()) << c.literal;
        EXPECT_EQ(qmlColor(engine, QStringLiteral("Theme.") + QLatin1String(c.theme)), expected) << c.theme;
    }
}
