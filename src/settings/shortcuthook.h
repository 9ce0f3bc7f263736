#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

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
