/*
 * A spin box over the whole signed 64-bit range that keeps its text exactly as typed. parse is the
 * one judge of that text. value, stepBy and stepEnabled each read the line edit through textValue,
 * so stepping starts from whatever the text holds now, and setValue writes plain decimal text
 * back. validate accepts every input, so the owner decides whether the text can be used.
 */
#include "int64spinedit.h"

#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// The widest text of the range.
const QString widestValue = u"-9223372036854775808"_s;

} // namespace

TInt64SpinEdit::TInt64SpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit()->setText(u"0"_s);
    // Emitted on every text change, including text that is no number, so listeners must check it
    // themselves.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { Q_EMIT valueChanged(); });
}

bool TInt64SpinEdit::parse(const QString &text, qint64 *value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        // A minus is allowed only as the first character and only with digits after it, so "-",
        // "+5" and "1 2" are refused before toLongLong sees them.
        if (!(c >= u'0' && c <= u'9') && !(i == 0 && c == u'-' && trimmed.size() > 1))
            return false;
    }
    bool ok = false;
    // Digits that pass the loop can still be out of range, e.g. "9223372036854775808".
    const qint64 parsed = trimmed.toLongLong(&ok, 10); // false beyond the range
    if (ok && value)
        *value = parsed;
    return ok;
}

bool TInt64SpinEdit::textValue(qint64 *value) const
{
    return parse(text(), value);
}

qint64 TInt64SpinEdit::value() const
{
    qint64 result = 0;
    return textValue(&result) ? result : 0;
}

void TInt64SpinEdit::setValue(qint64 value)
{
    lineEdit()->setText(QString::number(value));
}

void TInt64SpinEdit::stepBy(int steps)
{
    qint64 current = 0;
    // Text that is no number steps from 0, so one step up on "abc" gives "1".
    if (!textValue(&current))
        current = 0;
    qint64 next = 0;
    // At the ends of the range the sum would overflow; it then clamps, e.g. maximum() plus 1 stays
    // maximum().
    if (__builtin_add_overflow(current, static_cast<qint64>(steps), &next))
        next = steps > 0 ? maximum() : minimum();
    setValue(next);
    selectAll();
}

QAbstractSpinBox::StepEnabled TInt64SpinEdit::stepEnabled() const
{
    qint64 current = 0;
    // Both directions stay on so a step can replace text that is no number.
    if (!textValue(&current))
        return StepUpEnabled | StepDownEnabled;
    StepEnabled result = StepNone;
    if (current < maximum())
        result |= StepUpEnabled;
    if (current > minimum())
        result |= StepDownEnabled;
    return result;
}

QValidator::State TInt64SpinEdit::validate(QString &, int &) const
{
    // Everything typed stays as typed; the owner judges it when it is used.
    return QValidator::Acceptable;
}

QSize TInt64SpinEdit::sizeHint() const
{
    QSize hint = QAbstractSpinBox::sizeHint();
    hint.setWidth(qMax(hint.width(), fontMetrics().horizontalAdvance(widestValue) + 40));
    return hint;
}

QSize TInt64SpinEdit::minimumSizeHint() const
{
    return sizeHint();
}
