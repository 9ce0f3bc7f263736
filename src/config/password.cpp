/*
 * Converts a password to its stored hex form and back. scrambleWithMask turns the text into
 * windows-1251 bytes, writes the mask as the first pair and XORs each byte with it.
 * UnscramblePassword reads the mask from that first pair and XORs the remaining pairs with it.
 * ScramblePassword only adds a random mask.
 */
#include "password.h"

#include "common/convert.h"
#include "common/textcodec.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Accepts both letter cases, although appendHex writes upper case only; -1 marks a character that
// is not a hex digit.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

void appendHex(QString &out, quint8 byte)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    out.append(QChar(digits[byte >> 4]));
    out.append(QChar(digits[byte & 0x0F]));
}

} // namespace

namespace PasswordForm {

QString scrambleWithMask(const QString &plain, quint8 mask)
{
    if (plain.isEmpty())
        return QString();
    const QByteArray bytes = TextCodec::toCp1251(plain);
    QString result;
    result.reserve(3 + 2 * bytes.size());
    result.append(u'#');
    appendHex(result, mask);
    // With mask 0x5A, the byte 0x41 of "A" becomes 0x41 ^ 0x5A = 0x1B, so "A" is stored as
    // "#5A1B".
    for (const char c : bytes)
        appendHex(result, quint8(quint8(c) ^ mask));
    return result;
}

} // namespace PasswordForm

// bounded(254) yields 0 to 253, so the mask always lies in 1 to 254.
QString ScramblePassword(const QString &plain)
{
    // A mask of 0 or 255 would leave the bytes or their complement in sight.
    const auto mask = quint8(QRandomGenerator::global()->bounded(254) + 1);
    return PasswordForm::scrambleWithMask(plain, mask);
}

QString UnscramblePassword(const QString &stored)
{
    if (stored.isEmpty() || stored.at(0) != u'#')
        return stored;
    // An odd trailing character is ignored, and at most 128 pairs are read: the mask plus 127
    // bytes. "#5A" gives a single pair, the mask, so the password is empty; "#" gives no pairs at
    // all.
    const qsizetype pairs = std::min<qsizetype>((stored.size() - 1) / 2, PasswordForm::MaxLength + 1);
    if (pairs == 0)
        return QString();

    QByteArray bytes;
    bytes.reserve(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        const QChar hi = stored.at(1 + 2 * k);
        const QChar lo = stored.at(2 + 2 * k);
        const int h = hexDigit(hi);
        const int l = hexDigit(lo);
        if (h < 0 || l < 0)
            throw EConvertError(u"\"%1\" не является шестнадцатеричным числом"_s.arg(stored.mid(1 + 2 * k, 2)));
        bytes.append(char(h * 16 + l));
    }
    const auto mask = quint8(bytes.at(0));
    QByteArray plain;
    plain.reserve(pairs - 1);
    for (qsizetype k = 1; k < pairs; ++k)
        plain.append(char(quint8(bytes.at(k)) ^ mask));
    return TextCodec::fromCp1251(plain);
}
