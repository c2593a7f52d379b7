// SPDX-License-Identifier: MIT
#include "devtools/ui_inspector.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

// QtGui's entry for synthetic mouse input (what QTest uses): the event goes through the
// application's normal input path, so grabs, presses and clicks behave as for a real mouse.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global, Qt::MouseButtons state,
                                      Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace {
bool isTextItem(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

void walk(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    if (!item || !item->isVisible()) return;
    visit(item);
    for (QQuickItem *child : item->childItems()) walk(child, visit);
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString itemText(const QQuickItem *item)
{
    return item->property("text").toString();
}
} // namespace

bool UiInspector::isShown(const QQuickItem *item)
{
    if (!item || !item->window()) return false;
    for (const QQuickItem *p = item; p; p = p->parentItem()) {
        if (!p->isVisible() || p->opacity() < 0.01) return false;
    }
    const QRectF rect = sceneRect(item);
    const QRectF windowRect(0, 0, item->window()->width(), item->window()->height());
    return rect.width() > 0 && rect.height() > 0 && rect.intersects(windowRect);
}

std::vector<UiItemInfo> UiInspector::visibleTextItems(QQuickWindow *window)
{
    std::vector<UiItemInfo> items;
    if (!window) return items;
    walk(window->contentItem(), [&](QQuickItem *item) {
        if (!isTextItem(item) || !isShown(item)) return;
        const QString text = itemText(item);
        if (text.isEmpty()) return;
        const QRectF r = sceneRect(item);
        items.push_back({item->objectName(), text, r.x(), r.y(), r.width(), r.height(), item->isEnabled()});
    });
    return items;
}

namespace {
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::PageTab:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
        return true;
    default:
        return false;
    }
}

// Roles of an element that is read out by its accessible name alone: a chart's summary, a
// drawn figure, a row heard as one line.
bool isNamedElementRole(QAccessible::Role role)
{
    return role == QAccessible::StaticText || role == QAccessible::Chart || role == QAccessible::Graphic;
}

// `Accessible.ignored: true`: assistive technology skips the item (not its children).
bool isIgnored(const QQuickItem *item)
{
    for (const QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached")) return child->property("ignored").toBool();
    return false;
}

// A text field one can type into is a control, read by its accessible name (its typed text is
// its value); a disabled one (a combo box's label) stays a text.
bool isTextField(const QQuickItem *item)
{
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) && item->activeFocusOnTab() && item->isEnabled();
}

// A field's placeholder is part of the field (its description), not a text of its own.
bool insideTextField(const QQuickItem *item)
{
    for (const QQuickItem *p = item->parentItem(); p; p = p->parentItem())
        if (isTextField(p)) return true;
    return false;
}
} // namespace

std::vector<UiAccessibleInfo> UiInspector::accessibleItems(QQuickWindow *window)
{
    std::vector<UiAccessibleInfo> items;
    if (!window) return items;
    if (!QAccessible::isActive()) QAccessible::setActive(true);
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    walk(window->contentItem(), [&](QQuickItem *item) {
        if (!isShown(item) || isIgnored(item) || insideTextField(item)) return;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
        const QAccessible::Role role = iface ? iface->role() : QAccessible::NoRole;
        const bool tabStop = item->activeFocusOnTab() && item->isEnabled();
        const bool text = isTextItem(item) && !isTextField(item);
        // A page (Qt reads it as a page tab) is a container, not a control, unless it is a Tab stop.
        const bool control = !text && (tabStop || (isControlRole(role) && !(role == QAccessible::PageTab && item->inherits("QQuickPage"))));
        const QString name = iface ? iface->text(QAccessible::Name) : QString();
        const bool element = !text && !control && isNamedElementRole(role) && !name.isEmpty();
        if (!control && !element && !(text && !itemText(item).isEmpty())) return;
        UiAccessibleInfo info;
        const QRectF r = sceneRect(item);
        info.name = name;
        info.description = iface ? iface->text(QAccessible::Description) : QString();
        info.item = {item->objectName(), text ? itemText(item) : QString(), r.x(), r.y(), r.width(), r.height(), item->isEnabled()};
        info.role = QString::fromLatin1(roles.valueToKey(text && role == QAccessible::NoRole ? QAccessible::StaticText : role));
        info.control = control;
        info.focusable = tabStop;
        info.focused = item->hasActiveFocus();
        info.checked = iface && iface->state().checked;
        items.push_back(std::move(info));
    });
    return items;
}

std::vector<QString> UiInspector::visibleTexts(QQuickWindow *window)
{
    std::vector<QString> texts;
    for (const UiItemInfo &info : visibleTextItems(window)) texts.push_back(info.text);
    return texts;
}

QQuickItem *UiInspector::findByObjectName(QQuickWindow *window, const QString &objectName)
{
    QQuickItem *found = nullptr;
    if (!window || objectName.isEmpty()) return nullptr;
    walk(window->contentItem(), [&](QQuickItem *item) {
        if (!found && item->objectName() == objectName && isShown(item)) found = item;
    });
    return found;
}

QQuickItem *UiInspector::findByText(QQuickWindow *window, const QString &text)
{
    QQuickItem *found = nullptr;
    if (!window) return nullptr;
    walk(window->contentItem(), [&](QQuickItem *item) {
        if (!found && isTextItem(item) && itemText(item) == text && isShown(item)) found = item;
    });
    return found;
}

bool UiInspector::clickAt(QQuickWindow *window, QPointF scenePoint)
{
    if (!window) return false;
    // Clicks far apart in time, so two never make a double click.
    static int timestamp = 0;
    timestamp += 1000;
    const QPointF global = window->mapToGlobal(scenePoint);
    qt_handleMouseEvent(window, scenePoint, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, Qt::NoModifier, timestamp);
    qt_handleMouseEvent(window, scenePoint, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, Qt::NoModifier, timestamp + 50);
    return true;
}

bool UiInspector::click(QQuickItem *item)
{
    if (!isShown(item)) return false;
    const QRectF rect = sceneRect(item);
    return clickAt(item->window(), rect.center());
}
