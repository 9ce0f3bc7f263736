/*
 * Helpers that give every operation page the same look. The style functions change only the
 * palette, font, alignment or size of the widget passed in. buttonRow returns a new layout that
 * has no parent, and the caller must install it.
 */
#include "pagelook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace PageLook {

void styleHeader(QLabel *label)
{
    label->setFixedHeight(24);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    // The colour comes from the Active group, so the header keeps it when the window loses focus.
    palette.setColor(QPalette::Window, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

void styleMessageDisplay(QTextEdit *display)
{
    display->setReadOnly(true);
    display->setEnabled(false);
    display->setFrameShape(QFrame::NoFrame);
    QPalette palette = display->palette();
    // All three groups get the active button and text colours. The display disabled above takes no
    // input, yet its text does not look greyed.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, palette.color(QPalette::Active, QPalette::Button));
        palette.setColor(group, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    }
    display->setPalette(palette);
}

void styleNote(QLabel *label)
{
    label->setText(u"Дополнительная информация отсутствует"_s);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 128, 0));
    label->setPalette(palette);
    QFont font(u"Tahoma"_s);
    font.setPixelSize(16);
    label->setFont(font);
}

QHBoxLayout *buttonRow(const QList<QWidget *> &leading, const QList<QWidget *> &trailing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    for (QWidget *button : leading)
        row->addWidget(button);
    // The stretch pushes `trailing` to the right edge; when `leading` is empty, as on the message
    // page, the row is right-aligned.
    row->addStretch();
    for (QWidget *button : trailing)
        row->addWidget(button);
    return row;
}

} // namespace PageLook
