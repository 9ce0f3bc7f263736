#pragma once

#include <QString>

// What the settings file can hold. Table, generator and account names become
// element names of the file, and passwords are kept as windows-1251 bytes;
// the editors refuse on entry what the file could not give back, with the
// same rules the writer applies.
namespace StorableText {

// True when `name` can be an element name of the settings file: written, it
// reads back as the same name. That is an XML name whose characters are all
// in windows-1251 (character references have no place in a name) and that
// the parser takes outside any namespace; the test is a write and a read. The refusal advises the plain
// part of it: Latin and Cyrillic letters, digits, "_", "-" and ".", a letter
// or "_" first.
bool isName(const QString &name);
// The refusal of such a name, with a line naming what is allowed.
QString nameRefusal(const QString &name);

// True when the settings file can hold `text` as an element's content: XML
// 1.0 has no place for most control characters (only TAB, LF and CR), nor
// for U+FFFE, U+FFFF and unpaired surrogates, not even as references. The
// writer refuses such a text, so the fields refuse it on entry.
bool isText(const QString &text);
// The refusal of such a text typed into the field captioned `field`, naming
// the first character that cannot be kept and where it stands.
QString textRefusal(const QString &field, const QString &text);

// The longest text a field takes. A longer one is refused where it is
// typed, with lengthRefusal, never cut.
inline constexpr int MaxTextLength = 32767;
QString lengthRefusal(const QString &field, qsizetype length);

// True when every character of `password` is one of windows-1251 and the
// stored form gives all of it back (at most 127 characters).
bool isPassword(const QString &password);
// The refusal of such a password, naming the first character that cannot
// be kept, or the length.
QString passwordRefusal(const QString &password);

} // namespace StorableText
