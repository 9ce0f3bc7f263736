#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

class QAbstractButton;
class QAction;
class QKeyEvent;

// A named group of actions whose shortcuts only work when a host offers them
// a key. The actions are deliberately attached to no widget, so Qt's own
// shortcut map never sees them: a docked editor does not react to its keys by
// itself, its host decides which editor gets them.
class TActionList final : public QObject
{
    Q_OBJECT

public:
    explicit TActionList(QObject *parent = nullptr);

    // A new action of this list, with its objectName, caption, shortcut (may
    // be empty) and starting enabled state.
    QAction *AddAction(const QString &name, const QString &caption, const QKeySequence &shortcut,
                       bool enabled);

    const QList<QAction *> &Actions() const { return m_actions; }

    // Offers a key. The first action whose shortcut is that key runs when it
    // is enabled, and the key counts as handled; a disabled one leaves the
    // key to its ordinary course, as does a key that no action has.
    bool IsShortCut(const QKeyEvent &event);

private:
    QList<QAction *> m_actions;
};

// Lets a push button stand for an action: caption, enabled state and hint
// follow the action, and a click runs it.
void BindButton(QAbstractButton *button, QAction *action);
