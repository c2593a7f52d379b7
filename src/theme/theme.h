// SPDX-License-Identifier: MIT
// The brand's colours, type scale and button shape, as the QML singleton `Theme`.
// Colours that carry meaning live here and nowhere else.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QObject>
#include <QQmlEngine>
#include <QScreen>
#include <QString>

class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

// ARGB values, 0xAARRGGBB; `primaryArgb` is the value itself, for painters that draw with ARGB.
#define VELSA_THEME_COLOR(name, value) \
    Q_PROPERTY(QColor name READ name CONSTANT) \
public: \
    static constexpr QRgb name##Argb = value; \
    static QColor name() { return QColor::fromRgba(value); } \
\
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
    // Neutrals.
    VELSA_THEME_COLOR(white, 0xFFFFFFFF)
    VELSA_THEME_COLOR(black, 0xFF000000)
    VELSA_THEME_COLOR(clearWhite, 0x00FFFFFF)  // the far end of a fade to white
    // Text and line tones beside ink and slate.
    VELSA_THEME_COLOR(inkSoft, 0xFF334155)     // body text on cards
    VELSA_THEME_COLOR(slateLight, 0xFF94A3B8)  // placeholders, idle marks, gauge ticks
    VELSA_THEME_COLOR(slatePale, 0xFFCBD5E1)   // the code field's placeholder
    VELSA_THEME_COLOR(mist, 0xFFF1F5F9)        // hover wash, quiet panels
    VELSA_THEME_COLOR(mistPale, 0xFFF8FAFC)
    // Tints of the accents.
    VELSA_THEME_COLOR(tealLight, 0xFFCCFBF1)   // the baseline line, unplayed waveform
    VELSA_THEME_COLOR(tealBorder, 0xFF99F6E4)  // the edge of a pale teal panel
    VELSA_THEME_COLOR(amberLight, 0xFFFCD34D)  // the edge of a pale amber panel
    VELSA_THEME_COLOR(amberBorder, 0xFFFDE9B8) // Kivo's bubble edge
    VELSA_THEME_COLOR(amberPale, 0xFFFFFBEB)
    VELSA_THEME_COLOR(amberInk, 0xFF7A4D08)    // text in Kivo's bubble
    VELSA_THEME_COLOR(amberDeep, 0xFFD99A24)   // Kivo's typing dots
    VELSA_THEME_COLOR(orange, 0xFFFB923C)      // the mic while it listens
    VELSA_THEME_COLOR(dangerDeep, 0xFFB91C1C)  // the account deletion action
    // Washes shared by the insights and resets screens.
    VELSA_THEME_COLOR(tealWash, 0xFFE8F1EF)
    VELSA_THEME_COLOR(amberWash, 0xFFFBEFD3)
    // The insights screens' warm paper.
    VELSA_THEME_COLOR(paper, 0xFFFAF8F4)
    VELSA_THEME_COLOR(paperInk, 0xFF1B1A17)
    VELSA_THEME_COLOR(paperInkSoft, 0xFF5A554B)
    VELSA_THEME_COLOR(paperMuted, 0xFF8A8577)
    VELSA_THEME_COLOR(paperBorder, 0xFFE4DDD0)
    VELSA_THEME_COLOR(paperTealDeep, 0xFF0B5048)  // selected chip and toggle text
    // The resets' sage screens.
    VELSA_THEME_COLOR(resetBackground, 0xFFEDF5F1)
    VELSA_THEME_COLOR(resetInk, 0xFF1C3A33)
    VELSA_THEME_COLOR(resetInkSoft, 0xFF5C7069)
    VELSA_THEME_COLOR(resetMuted, 0xFF8AA098)
    VELSA_THEME_COLOR(resetBorder, 0xFFDCE9E3)
    VELSA_THEME_COLOR(resetWash, 0xFFE2F0EA)
    VELSA_THEME_COLOR(resetAmber, 0xFFF5A623)
    VELSA_THEME_COLOR(resetOnAmber, 0xFF42300A)
    VELSA_THEME_COLOR(resetAmberTense, 0x38F5A623)  // a body part while it tenses
    VELSA_THEME_COLOR(resetDarkTop, 0xFF15584E)
    VELSA_THEME_COLOR(resetDarkBottom, 0xFF0B3E37)
    VELSA_THEME_COLOR(resetTealBright, 0xFF2AA396)  // top of the exhale column
    VELSA_THEME_COLOR(resetTrack, 0x330F766E)
    VELSA_THEME_COLOR(resetTrackActive, 0x590F766E)
    VELSA_THEME_COLOR(resetVoiceOff, 0x998C9691)
    // Shades and glows.
    VELSA_THEME_COLOR(scrim, 0xB3000000)        // behind the first-run coachmark
    VELSA_THEME_COLOR(shadowSoft, 0x140F172A)   // under a chosen segment
    VELSA_THEME_COLOR(amberHalo, 0x59F59E0B)    // the coachmark's ring
    // The one focus ring: a teal line inside a white halo, so it reads on light and dark grounds.
    VELSA_THEME_COLOR(focusRing, 0xFF0F766E)
    VELSA_THEME_COLOR(focusHalo, 0xFFFFFFFF)
#undef VELSA_THEME_COLOR

// Colours given as fractions (the same values QML's Qt.rgba builds).
#define VELSA_THEME_COLOR_F(name, r, g, b, a) \
    Q_PROPERTY(QColor name READ name CONSTANT) \
public: \
    static QColor name() { return QColor::fromRgbF(r, g, b, a); } \
\
private:

    VELSA_THEME_COLOR_F(markWash, 1.0, 1.0, 1.0, 0.12)        // the brand mark's ground on dark
    VELSA_THEME_COLOR_F(whiteSoft, 1.0, 1.0, 1.0, 0.82)       // secondary text on the splash
    VELSA_THEME_COLOR_F(gaugeShadow, 0.06, 0.09, 0.16, 0.04)
    VELSA_THEME_COLOR_F(micGlow, 0xF5 / 255.0, 0x9E / 255.0, 0x0B / 255.0, 0.45)
    VELSA_THEME_COLOR_F(micGlowClear, 0xF5 / 255.0, 0x9E / 255.0, 0x0B / 255.0, 0.0)
    VELSA_THEME_COLOR_F(buttonShadow, 0x0F / 255.0, 0x76 / 255.0, 0x6E / 255.0, 0.32 / 4)
#undef VELSA_THEME_COLOR_F

#define VELSA_THEME_STRING(name, value) \
    Q_PROPERTY(QString name READ name CONSTANT) \
public: \
    static QString name() { return QStringLiteral(value); } \
\
private:

    // Type families: Roboto for everything, Newsreader for the resets' display text.
    VELSA_THEME_STRING(sansFamily, "Roboto")
    VELSA_THEME_STRING(serifFamily, "Newsreader")
#undef VELSA_THEME_STRING

#define VELSA_THEME_INT(name, value) \
    Q_PROPERTY(int name READ name CONSTANT) \
public: \
    static constexpr int name() { return value; } \
\
private:

    // Filled buttons: corner radius, label size (px) and weight (600 = Font.DemiBold).
    VELSA_THEME_INT(buttonRadius, 12)
    VELSA_THEME_INT(buttonFontSize, 15)
    VELSA_THEME_INT(buttonFontWeight, 600)
    VELSA_THEME_INT(themeAnimationMs, 200)
    // The focus ring: line width and its distance from the focused control, in pixels.
    VELSA_THEME_INT(focusRingWidth, 2)
    VELSA_THEME_INT(focusRingGap, 2)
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
    // Steps of the designs between and beyond those, in pixels.
    VELSA_THEME_INT(micro, 9)              // gauge tick labels
    VELSA_THEME_INT(caption, 13)
    VELSA_THEME_INT(subtitle, 15)
    VELSA_THEME_INT(lead, 17)
    VELSA_THEME_INT(heading, 18)           // page and card headings
    VELSA_THEME_INT(headingCompact, 19)
    VELSA_THEME_INT(headingSmall, 20)
    VELSA_THEME_INT(sectionTitle, 21)
    VELSA_THEME_INT(sceneTitleSmall, 25)
    VELSA_THEME_INT(sceneTitle, 26)
    VELSA_THEME_INT(sceneTitleLarge, 27)
    VELSA_THEME_INT(dialValue, 30)
    VELSA_THEME_INT(figure, 34)            // large readouts
    VELSA_THEME_INT(countdown, 56)
    VELSA_THEME_INT(countdownLarge, 62)
    // Width caps of page bodies: 680 for pages and the tab bar, 860 for the wide pages.
    VELSA_THEME_INT(pageMaxWidth, 680)
    VELSA_THEME_INT(wideMaxWidth, 860)
    // The smallest window at which no screen overlaps or cuts its text (found by screenshots of
    // every screen); compact mode lifts it for the check-in panel.
    VELSA_THEME_INT(windowMinWidth, 360)
    VELSA_THEME_INT(windowMinHeight, 560)
#undef VELSA_THEME_INT

#define VELSA_THEME_REAL(name, value) \
    Q_PROPERTY(double name READ name CONSTANT) \
public: \
    static constexpr double name() { return value; } \
\
private:

    // Fractional steps, in pixels, set through `font.pointSize: Theme.points(Theme.note)`.
    VELSA_THEME_REAL(fine, 11.5)
    VELSA_THEME_REAL(chip, 12.5)
    VELSA_THEME_REAL(note, 13.5)
    VELSA_THEME_REAL(prose, 14.5)
    VELSA_THEME_REAL(sceneLead, 15.5)
    VELSA_THEME_REAL(sceneButton, 16.5)
#undef VELSA_THEME_REAL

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
