/*
 * Converts between bytes and text in two encodings: a single-byte code page whose upper half comes
 * from the highHalf table, and UTF-8, checked by a scanner of its own. decodeScript takes UTF-8
 * when the whole input decodes cleanly and the code page otherwise. holdsUtf8Text and
 * firstNonUtf8Byte let a caller tell input that mixes both encodings from input in only one, and
 * compareCp1251 orders strings by their code-page bytes.
 */
#include "textcodec.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>

namespace TextCodec {

namespace {

// Entry i is the character for byte 0x80 + i; a zero entry marks a byte without a character, which
// decodes to U+FFFD and is never produced when encoding.
constexpr std::array<char16_t, 128> highHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

} // namespace

QString fromCp1251(const QByteArray &bytes)
{
    QString result;
    // Each byte gives exactly one UTF-16 unit, so the result is sized once and filled through
    // data().
    result.resize(bytes.size());
    QChar *out = result.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const char16_t u = b < 0x80 ? char16_t(b) : highHalf[b - 0x80];
        *out++ = QChar(u == 0 ? char16_t(0xFFFD) : u);
    }
    return result;
}

int cp1251Byte(char32_t ch)
{
    if (ch < 0x80)
        return int(ch);
    // A reverse linear search over the 128 entries; a character found nowhere gives -1.
    for (std::size_t i = 0; i < highHalf.size(); ++i) {
        if (highHalf[i] != 0 && highHalf[i] == ch)
            return int(0x80 + i);
    }
    return -1;
}

QByteArray toCp1251(const QString &text, bool *ok)
{
    QByteArray result;
    result.reserve(text.size());
    if (ok)
        *ok = true;
    // toUcs4 joins surrogate pairs first, so a character outside the BMP becomes a single '?', and
    // *ok turns false only when ok is not null.
    for (const uint ch : text.toUcs4()) {
        const int b = cp1251Byte(ch);
        if (b < 0) {
            if (ok)
                *ok = false;
            result.append('?');
        } else {
            result.append(char(b));
        }
    }
    return result;
}

int compareCp1251(const QString &a, const QString &b)
{
    const QByteArray x = toCp1251(a);
    const QByteArray y = toCp1251(b);
    // memcmp compares bytes as unsigned, so the order follows code-page byte values; on a common
    // prefix the shorter string comes first, as "ab" before "abc". Characters that do not map both
    // become '?' and compare equal.
    const int c = std::memcmp(x.constData(), y.constData(), std::size_t(std::min(x.size(), y.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

bool isValidUtf8(const QByteArray &bytes)
{
    // The whole array is decoded in one call, with no state carried over to a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is taken.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte that
// starts at `at`; 0 when none does (an ASCII byte included).
qsizetype multiByteSequence(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&bytes](qsizetype i) {
        return i < bytes.size() ? static_cast<unsigned char>(bytes.at(i)) : 0u;
    };
    const unsigned lead = byte(at);
    // The range the second byte must lie in, and the sequence's length.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    qsizetype length = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and bytes
    // above 0xF4 start no valid sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Bytes past the end read as 0, which is below every allowed range, so a sequence cut short by
    // the end of the array gives 0.
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

qsizetype firstNonUtf8Byte(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        // An ASCII byte is always accepted. Any other byte must start a complete sequence, which
        // is then skipped as a whole: for C3 A9 41 FF the result is 3.
        if (static_cast<unsigned char>(bytes.at(i)) < 0x80) {
            ++i;
            continue;
        }
        const qsizetype length = multiByteSequence(bytes, i);
        if (length == 0)
            return i;
        i += length;
    }
    return -1;
}

bool holdsUtf8Text(const QByteArray &bytes)
{
    // A leading UTF-8 byte order mark is taken as UTF-8 text on its own.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return true;
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype first = multiByteSequence(bytes, i);
        if (first == 0) {
            ++i;
            continue;
        }
        // Two well-formed sequences must stand next to each other, because two code-page bytes can
        // form one sequence by chance: C3 A9 C3 A9 gives true, while C3 A9 20 gives false.
        if (multiByteSequence(bytes, i + first) > 0)
            return true;
        i += first;
    }
    return false;
}

QString decodeScript(const QByteArray &bytes)
{
    if (isValidUtf8(bytes)) {
        QString text = QString::fromUtf8(bytes);
        // Only a mark at the very start is dropped; a U+FEFF further on stays in the text.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    // One invalid byte sends the whole input through the code page, so each UTF-8 letter in it
    // comes out as two or more code-page characters.
    return fromCp1251(bytes);
}

} // namespace TextCodec
