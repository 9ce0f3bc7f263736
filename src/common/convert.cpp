/*
 * Parses settings texts into an integer or a flag and throws EConvertError for anything else; both
 * parsers trim blanks and check the shape with isDecimal first, so Qt's own number parsing only
 * ever sees plain decimal text.
 */
#include "convert.h"

using namespace Qt::Literals::StringLiterals;

namespace Convert {

namespace {

// Optional sign, digits, optionally a point and more digits.
bool isDecimal(QStringView text, bool allowFraction)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        ++i;
        ++digits;
    }
    if (allowFraction && i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            ++i;
            ++digits;
        }
    }
    // At least one digit is needed and nothing may follow it, so "", "+", "." and "12a" fail while
    // "7." and ".5" pass when a fraction is allowed.
    return digits > 0 && i == text.size();
}

} // namespace

int toInt(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // ok stays false both when the shape fails and when Qt's parse overflows 32 bits, as for
    // "3000000000", so both cases throw.
    const int value = isDecimal(trimmed, false) ? trimmed.toInt(&ok, 10) : 0;
    if (!ok)
        throw EConvertError(u"\"%1\" не является целым числом"_s.arg(text));
    return value;
}

bool toBool(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(u"True"_s, Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(u"False"_s, Qt::CaseInsensitive) == 0)
        return false;
    if (!isDecimal(trimmed, true))
        throw EConvertError(u"\"%1\" не является логическим значением"_s.arg(text));
    // Any nonzero digit makes the flag true: "0.0" and "-0" give false, "0.5" gives true.
    for (const QChar c : trimmed) {
        if (c >= u'1' && c <= u'9')
            return true;
    }
    return false;
}

} // namespace Convert
