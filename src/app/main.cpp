#include "platform/messagebox_gui.h"

#include <QApplication>
#include <QLabel>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"velmo"_s);
    QApplication::setApplicationDisplayName(Platform::applicationTitle());
    QApplication::setApplicationVersion(QStringLiteral(VELMO_VERSION));
    Platform::installWidgetMessageBoxes();

    QLabel label(Platform::applicationTitle());
    label.show();
    return QApplication::exec();
}
