/*
 * Keeps actions that belong to no widget and runs one of them only when a host offers it a key
 * event. It also ties push buttons to actions. AddAction creates actions owned by the list and
 * appends them in order. IsShortCut turns the pressed key into a key sequence and compares it with
 * each action's shortcut, first added first. BindButton copies an action's state onto a button and
 * forwards the button's clicks to the action.
 */
#include "actionlist.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>

TActionList::TActionList(QObject *parent)
    : QObject(parent)
{}

QAction *TActionList::AddAction(const QString &name, const QString &caption,
                                const QKeySequence &shortcut, bool enabled)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setEnabled(enabled);
    m_actions.append(action);
    return action;
}

bool TActionList::IsShortCut(const QKeyEvent &event)
{
    const int key = event.key();
    // A bare modifier press or a key Qt cannot name never matches, so pressing Ctrl alone before
    // Ctrl+S is left to the focused widget.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift ||
        key == Qt::Key_Alt || key == Qt::Key_Meta)
        return false;
    // Ins and Del of the number pad are the same keys as far as shortcuts go.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(key)));
    for (QAction *action : std::as_const(m_actions)) {
        if (action->shortcut().isEmpty() || action->shortcut() != pressed)
            continue;
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    return false;
}

void BindButton(QAbstractButton *button, QAction *action)
{
    const auto follow = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        // A tooltip equal to the caption would only repeat it, so the button then shows none.
        button->setToolTip(action->toolTip() == action->text() ? QString() : action->toolTip());
    };
    // Run once at once, so the button shows the action's state before the first changed signal
    // arrives.
    follow();
    QObject::connect(action, &QAction::changed, button, follow);
    QObject::connect(button, &QAbstractButton::clicked, action, &QAction::trigger);
}
