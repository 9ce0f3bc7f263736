#pragma once

#include <QAbstractSpinBox>

#include <limits>

// A spin box over the whole signed 64-bit range, for generator values. The
// text is kept as typed: text that is no such number is never corrected or
// cut behind the user's back; the owner asks for the value and refuses the
// text with a message of its own.
class TInt64SpinEdit final : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit TInt64SpinEdit(QWidget *parent = nullptr);
    TInt64SpinEdit(const TInt64SpinEdit &) = delete;
    TInt64SpinEdit &operator=(const TInt64SpinEdit &) = delete;

    static constexpr qint64 minimum() { return std::numeric_limits<qint64>::min(); }
    static constexpr qint64 maximum() { return std::numeric_limits<qint64>::max(); }

    // The value of the text; 0 while the text is no number of the range.
    qint64 value() const;
    void setValue(qint64 value);
    // The value of the text, when it is a whole decimal number (an optional
    // minus sign and digits, blanks around it ignored) within the range.
    bool textValue(qint64 *value) const;
    static bool parse(const QString &text, qint64 *value);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The text changed, by typing, stepping or setValue.
    void valueChanged();

protected:
    StepEnabled stepEnabled() const override;
};
