#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace ShortCuts {

// A control that edits text: a line or text edit that is not read-only, or a
// spin box.
bool isTextField(const QWidget *widget);
// A key with which a text field edits its own text, by the desktop's key
// bindings (Del, Ctrl+Del, Ctrl+A, Ctrl+Ins, ...; on an X desktop also
// Ctrl+D, which deletes a character, and Ctrl+U, which deletes the line).
bool isEditingKey(const QKeyEvent &key);

} // namespace ShortCuts

// Gives a window the first look at every key pressed in it, before the
// focused control: a window routes its shortcuts to the action list of the
// page or editor it shows, and those keys must win over the control's own
// use of them. The handler returns true when it took the key. Editing keys
// (Del, Ctrl+Del, Ctrl+A, Ctrl+Ins, ...) pressed in a text field stay with
// the field.
class TShortCutHook final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(QKeyEvent *event)>;

    TShortCutHook(QWidget *window, Handler handler);
    ~TShortCutHook() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    Handler m_handler;
};

// Lets the editing keys pressed in a text field of a window act on the field
// before any shortcut of the window takes them: the main window's Ctrl+D and
// Ctrl+U are editing keys of the text fields on an X desktop. Other keys,
// and every key pressed outside a text field, stay the window's.
class TEditingKeysFirst final : public QObject
{
    Q_OBJECT

public:
    explicit TEditingKeysFirst(QWidget *window);
    ~TEditingKeysFirst() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
};
