/*
 * Thin wrappers over Qt's override-cursor stack; each pushWaitCursor needs one later popCursor.
 */
#include "cursor_gui.h"

#include <QCursor>
#include <QGuiApplication>

namespace Platform {

void pushWaitCursor()
{
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void popCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace Platform
