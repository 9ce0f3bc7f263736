#include "shortcuthook.h"

#include <QCoreApplication>
#include <QKeyEvent>

TShortCutHook::TShortCutHook(QWidget *window, Handler handler)
    : QObject(window)
    , m_window(window)
    , m_handler(std::move(handler))
{
    // Key events go to the focused control first and reach the window only
    // when nobody took them; watching the application is the one place that
    // sees them before the control.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TShortCutHook::~TShortCutHook()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TShortCutHook::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_window || !m_handler)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window.data() || !m_window->isVisible())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!m_handler(key))
        return false;
    key->accept();
    return true;
}
