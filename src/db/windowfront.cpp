#include "windowfront.h"

#include <QGuiApplication>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

void bringWindowToFront(QWidget *window)
{
    window->show();
    // The offscreen platform of command-line runs and tests has no stacking
    // order and warns on every raise.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen"_s || platform == u"minimal"_s)
        return;
    window->raise();
    window->activateWindow();
}
