#include "waitcursor.h"

#include "platform/cursor_gui.h"

#include <QGuiApplication>

TWaitCursor::~TWaitCursor()
{
    RestoreScreenCursor();
}

void TWaitCursor::SetHourGlassCursor()
{
    // Setting twice without a restore between would otherwise leave one
    // hourglass on the stack for good.
    if (m_active || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    Platform::pushWaitCursor();
    m_active = true;
}

void TWaitCursor::RestoreScreenCursor()
{
    if (!m_active)
        return;
    m_active = false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        Platform::popCursor();
}
