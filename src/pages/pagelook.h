#pragma once

#include <QList>

class QHBoxLayout;
class QLabel;
class QTextEdit;
class QWidget;

// The look the operation pages share, so that every page docked into the
// main window reads alike.
namespace PageLook {

// The header line: 24 pixels high, bold white text centred on the colour of
// the active window's title bar (the selection colour is its nearest match).
void styleHeader(QLabel *label);

// The read-only display of an RTF message: no frame, the button colour, and
// the normal text colour although the display is disabled.
void styleMessageDisplay(QTextEdit *display);

// The green note "Дополнительная информация отсутствует" that shows where a
// page has no message.
void styleNote(QLabel *label);

// The row of buttons at a page's foot: `leading` from the left, `trailing`
// pushed to the right, the confirming button last.
QHBoxLayout *buttonRow(const QList<QWidget *> &leading, const QList<QWidget *> &trailing);

} // namespace PageLook
