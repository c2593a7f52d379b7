// SPDX-License-Identifier: MIT
#include "ui/accessible_item.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>

namespace {

// Exposes AccessibleItem to assistive technology as a childless element with a press action. The
// factory below creates this interface for Qt, which then asks it for name, role, state and
// position; these are read live from the item and its QML Accessible properties. A press through
// doAction() and a press by key in AccessibleItem both end in the accessiblePressed signal. The
// item can be gone while the interface still exists, so each use of item() is guarded against
// null.
class AccessibleItemInterface : public QAccessibleObject, public QAccessibleActionInterface
{
public:
    explicit AccessibleItemInterface(AccessibleItem *item) : QAccessibleObject(item) {}

    QWindow *window() const override { return item() ? item()->window() : nullptr; }

    // The nearest accessible ancestor, or the window above the root item.
    QAccessibleInterface *parent() const override
    {
        if (!item()) return nullptr;
        QQuickWindow *win = item()->window();
        QQuickItem *root = win ? win->contentItem() : nullptr;
        for (QQuickItem *p = item()->parentItem(); p; p = p->parentItem()) {
            // Stops at the window's root item so that top-level items report the window itself as
            // their parent.
            if (p == root) break;
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(p)) return iface;
        }
        return win ? QAccessible::queryAccessibleInterface(win) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return attached("name").toString();
        case QAccessible::Description: return attached("description").toString();
        default: return QString();
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QAccessible::Role role() const override
    {
        bool ok = false;
        const int role = attached("role").toInt(&ok);
        // An unset or unreadable role falls back to Client, so the element never reports NoRole.
        return ok && role != QAccessible::NoRole ? QAccessible::Role(role) : QAccessible::Client;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        const AccessibleItem *i = item();
        if (!i) return s;
        s.disabled = !i->isEnabled();
        // isVisible() already takes hidden ancestors into account, but the opacity tested here is
        // the item's own only.
        s.invisible = !i->window() || !i->isVisible() || qFuzzyIsNull(i->opacity());
        s.focusable = i->isEnabled();
        s.focused = i->hasActiveFocus();
        return s;
    }

    QRect rect() const override
    {
        const AccessibleItem *i = item();
        if (!i || !i->window()) return QRect();
        // Goes from item to scene to screen coordinates, since accessibility clients expect a
        // screen rectangle.
        const QRectF scene = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        return QRect(i->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the action methods only through this cast; without it the press action would
        // not be offered.
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QStringList actionNames() const override
    {
        if (!item() || !item()->isEnabled()) return {};
        return {pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && item() && item()->isEnabled()) Q_EMIT item()->accessiblePressed();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The cast holds because the factory creates this interface for AccessibleItem objects only.
    AccessibleItem *item() const { return static_cast<AccessibleItem *>(object()); }

    // An `Accessible` attached property as the item's QML sets it.
    QVariant attached(const char *name) const
    {
        AccessibleItem *i = item();
        if (!i) return {};
        // Looked up by name in the item's own QML context, where the Accessible type is resolved;
        // an invalid property reads as an empty QVariant.
        QQmlProperty property(i, QStringLiteral("Accessible.") + QLatin1String(name), qmlContext(i));
        return property.isValid() ? property.read() : QVariant();
    }
};

QAccessibleInterface *accessibleItemFactory(const QString &className, QObject *object)
{
    // Qt tries the class names up the inheritance chain, so types derived from AccessibleItem in
    // QML match here too. Null leaves other classes to other factories.
    if (className == QLatin1String(AccessibleItem::staticMetaObject.className()))
        return new AccessibleItemInterface(static_cast<AccessibleItem *>(object));
    return nullptr;
}

} // namespace

AccessibleItem::AccessibleItem(QQuickItem *parent) : QQuickItem(parent)
{
    // A function-local static runs its initialiser once, so the first item installs the factory
    // and later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleItemFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setActiveFocusOnTab(true);
}

namespace {
// The keypad modifier is masked out so that the keypad's Enter counts, while Ctrl+Enter or
// Shift+Space does not.
bool pressKey(const QKeyEvent *event)
{
    const int key = event->key();
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}
} // namespace

void AccessibleItem::keyPressEvent(QKeyEvent *event)
{
    if (!pressKey(event)) return QQuickItem::keyPressEvent(event);
    // Accepted without a signal, so the press does not travel on to a parent item; the action
    // follows on release.
    event->accept();
}

void AccessibleItem::keyReleaseEvent(QKeyEvent *event)
{
    if (!pressKey(event)) return QQuickItem::keyReleaseEvent(event);
    event->accept();
    // A held key also sends auto-repeat releases; skipping them gives one signal per physical
    // press.
    if (!event->isAutoRepeat() && isEnabled()) Q_EMIT accessiblePressed();
}
