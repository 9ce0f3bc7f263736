/*
 * Shows boxes with QMessageBox. The flag bits become an icon and a set of standard buttons, and
 * the button pressed becomes one of the answer codes. installWidgetMessageBoxes installs a
 * function-static handler through setMessageBoxHandler, so the handler lives until the program
 * exits and repeated calls install the same object.
 */
#include "messagebox_gui.h"

#include <QApplication>
#include <QMessageBox>

namespace Platform {

int WidgetMessageBoxHandler::show(const QString &text, const QString &caption, unsigned flags)
{
    // The box is parented to the active window, if there is one, so it opens over that window;
    // otherwise it is top-level.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (flags & MbIconMask) {
    case MbIconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case MbIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case MbIconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MbIconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (flags & MbButtonMask) {
    case MbOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MbYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MbYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape gives Cancel here, matching what defaultAnswer returns for this button set.
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    // Cancel, and any result other than Ok, Yes or No, maps to IdCancel.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IdOk;
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    default:
        return IdCancel;
    }
}

void WidgetMessageBoxHandler::beep()
{
    QApplication::beep();
}

void installWidgetMessageBoxes()
{
    static WidgetMessageBoxHandler handler;
    setMessageBoxHandler(&handler);
}

} // namespace Platform
