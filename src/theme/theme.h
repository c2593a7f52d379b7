// SPDX-License-Identifier: MIT
// The brand's colours, type scale and button shape, as the QML singleton `Theme`.
// Colours that carry meaning live here and nowhere else.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>
#include <QScreen>

class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

#define VELSA_THEME_COLOR(name, value) \
    Q_PROPERTY(QColor name READ name CONSTANT) \
public: \
    static QColor name() { return QColor(value); } \
private:

    VELSA_THEME_COLOR(primary, 0xFF0F766E)
    VELSA_THEME_COLOR(onPrimary, 0xFFFFFFFF)
    VELSA_THEME_COLOR(primaryContainer, 0xFFF0FDFA)
    VELSA_THEME_COLOR(onPrimaryContainer, 0xFF0D5F58)
    VELSA_THEME_COLOR(secondary, 0xFFF59E0B)
    VELSA_THEME_COLOR(onSecondary, 0xFFFFFFFF)
    VELSA_THEME_COLOR(secondaryContainer, 0xFFFEF3C7)
    VELSA_THEME_COLOR(onSecondaryContainer, 0xFF92400E)
    VELSA_THEME_COLOR(surface, 0xFFFFFFFF)
    VELSA_THEME_COLOR(onSurface, 0xFF0F172A)
    VELSA_THEME_COLOR(outline, 0xFFE2E8F0)
    VELSA_THEME_COLOR(background, 0xFFFFFFFF)
    // Named brand colours.
    VELSA_THEME_COLOR(teal, 0xFF0F766E)
    VELSA_THEME_COLOR(paleTeal, 0xFFF0FDFA)
    VELSA_THEME_COLOR(amber, 0xFFF59E0B)
    VELSA_THEME_COLOR(ink, 0xFF0F172A)
    VELSA_THEME_COLOR(slate, 0xFF64748B)
    VELSA_THEME_COLOR(divider, 0xFFE2E8F0)
    VELSA_THEME_COLOR(danger, 0xFFDC2626)
    // Tones of a reading.
    VELSA_THEME_COLOR(toneGood, 0xFF0D5F58)
    VELSA_THEME_COLOR(toneGentle, 0xFFB45309)
    VELSA_THEME_COLOR(toneNeutral, 0xFF64748B)
    // The check-in overlay, the one dark screen.
    VELSA_THEME_COLOR(overlayTop, 0xFF0D5F58)
    VELSA_THEME_COLOR(overlayBottom, 0xFF07332F)
    VELSA_THEME_COLOR(cream, 0xFFFBF8F1)
    VELSA_THEME_COLOR(overlayCard, 0xFF0A4C46)        // the live panel's card
    VELSA_THEME_COLOR(overlayLightAmber, 0xFFFCD34D)  // gentle status text, warning mark, "listening."
    VELSA_THEME_COLOR(overlayMutedTeal, 0xFF5E9E97)   // the level meter while nobody speaks
#undef VELSA_THEME_COLOR

#define VELSA_THEME_INT(name, value) \
    Q_PROPERTY(int name READ name CONSTANT) \
public: \
    static constexpr int name() { return value; } \
private:

    // Filled buttons: corner radius, label size (px) and weight (600 = Font.DemiBold).
    VELSA_THEME_INT(buttonRadius, 12)
    VELSA_THEME_INT(buttonFontSize, 15)
    VELSA_THEME_INT(buttonFontWeight, 600)
    VELSA_THEME_INT(themeAnimationMs, 200)
    // Material text styles, in pixels.
    VELSA_THEME_INT(displayLarge, 57)
    VELSA_THEME_INT(displayMedium, 45)
    VELSA_THEME_INT(displaySmall, 36)
    VELSA_THEME_INT(headlineLarge, 32)
    VELSA_THEME_INT(headlineMedium, 28)
    VELSA_THEME_INT(headlineSmall, 24)
    VELSA_THEME_INT(titleLarge, 22)
    VELSA_THEME_INT(titleMedium, 16)
    VELSA_THEME_INT(titleSmall, 14)
    VELSA_THEME_INT(bodyLarge, 16)
    VELSA_THEME_INT(bodyMedium, 14)
    VELSA_THEME_INT(bodySmall, 12)
    VELSA_THEME_INT(labelLarge, 14)
    VELSA_THEME_INT(labelMedium, 12)
    VELSA_THEME_INT(labelSmall, 11)
    // Width caps of page bodies: 680 for pages and the tab bar, 860 for the wide pages.
    VELSA_THEME_INT(pageMaxWidth, 680)
    VELSA_THEME_INT(wideMaxWidth, 860)
#undef VELSA_THEME_INT

public:
    explicit Theme(QObject *parent = nullptr) : QObject(parent) {}

    // A size in logical pixels as a point size, for fractional sizes (`font.pixelSize` takes
    // whole pixels only): `font.pointSize: Theme.points(16.5)`.
    Q_INVOKABLE double points(double pixels) const
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return pixels * 72.0 / (screen ? screen->logicalDotsPerInch() : 96.0);
    }
};
