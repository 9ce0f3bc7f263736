#pragma once

#include <QByteArray>
#include <QString>

// windows-1251, the code page of the settings file, of stored passwords and of
// RTF escapes. QtCore has no codec for it, so the table lives here.
namespace TextCodec {

// Every byte maps to one character; the one undefined byte (0x98) maps to U+FFFD.
QString fromCp1251(const QByteArray &bytes);

// Characters outside the code page become '?' unless `ok` is given, which is
// then cleared.
QByteArray toCp1251(const QString &text, bool *ok = nullptr);

// The windows-1251 byte of one character, or -1 when the code page lacks it.
int cp1251Byte(char32_t ch);

// Byte-wise comparison of the windows-1251 forms (no locale, case significant).
int compareCp1251(const QString &a, const QString &b);

// True when `bytes` is well-formed UTF-8.
bool isValidUtf8(const QByteArray &bytes);

// The offset of the first byte that is not part of a well-formed UTF-8
// sequence (overlong forms, surrogates and code points past U+10FFFF are
// not), or -1 when every byte is.
qsizetype firstNonUtf8Byte(const QByteArray &bytes);

// Whether `bytes` holds text written in UTF-8: a byte order mark at the
// start, or two characters beyond ASCII in a row in UTF-8 form. A
// windows-1251 text meets the second only by a rare accident (an upper-case
// letter and a sign such as » in turn, twice over), while a capital and one
// such sign alone, as in «ООО», are common there and prove nothing.
bool holdsUtf8Text(const QByteArray &bytes);

// A script file's text: UTF-8 when its bytes are valid UTF-8, else windows-1251.
// A leading UTF-8 byte order mark is dropped.
QString decodeScript(const QByteArray &bytes);

} // namespace TextCodec
