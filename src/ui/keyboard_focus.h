// SPDX-License-Identifier: MIT
// The desktop keyboard conventions of one window, declared once in its frame (AppFrame):
// - Enter and Return press the focused button (or open the focused combo box) as Space does;
// - Esc that neither the focused item nor its parents (an open popup) took is handed to the
//   frame (`escapePressed`), which closes the top layer or goes back;
// - Tab and Backtab always move on, out of a multi-line text field too (it types no Tab);
// - once a key is pressed, the focused item is scrolled into view (down and across) inside the
//   Flickables around it, and kept there as it moves on or the window is resized, and
//   `ringRect`/`ringRadius` place the app's one focus ring around the part of it that shows
//   inside the Flickables around it (none when it is scrolled out of sight); a mouse or touch
//   press hides the ring (and stops the scrolling) until a key is pressed again.
// Loop-affine. The item draws nothing itself; the frame draws the ring from its properties.
#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQmlEngine>
#include <QRectF>

class KeyboardFocus : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The focused item while the ring shows (the keyboard moved focus to it), else null.
    Q_PROPERTY(QQuickItem *ringItem READ ringItem NOTIFY ringChanged)
    Q_PROPERTY(QRectF ringRect READ ringRect NOTIFY ringChanged)  // scene coordinates
    Q_PROPERTY(double ringRadius READ ringRadius NOTIFY ringChanged)

public:
    static constexpr double kScrollMarginPx = 24;  // room kept around an item scrolled into view

    explicit KeyboardFocus(QQuickItem *parent = nullptr);
    ~KeyboardFocus() override;

    QQuickItem *ringItem() const { return _keyboard ? _focus.data() : nullptr; }
    QRectF ringRect() const { return _ringRect; }
    double ringRadius() const { return _ringRadius; }

    // Scrolls every Flickable around `item`, down and across, so that it shows with a margin
    // (no animation).
    static void scrollIntoView(QQuickItem *item, double marginPx = kScrollMarginPx);

Q_SIGNALS:
    void ringChanged();
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void _attach(QQuickWindow *window);
    void _onFocusChanged();
    void _updateRing();
    void _setKeyboard(bool keyboard);
    // Scrolls the focused item into view now and on the next few frames in which a layout that
    // came with the focus (a bar that just showed) moves it; scrolling alone does not count.
    void _keepInView();
    void _onFrame();
    // The item Enter/Return stands for Space on, or null.
    QQuickItem *_pressTarget() const;

    QPointer<QQuickWindow> _window;
    QPointer<QQuickItem> _focus;
    QPointer<QQuickItem> _enterDown;  // got a Space press for Enter; gets the release
    QPointer<QQuickItem> _shown;      // the ring's item as last announced
    bool _keyboard = false;
    bool _delivering = false;  // an Esc is being handed to the items
    int _settleFrames = 0;     // frames left to keep the focused item in view
    QList<QRectF> _placedAt;   // the focused item in each scrolling ancestor's content
    QRectF _ringRect;
    double _ringRadius = 0;
};
