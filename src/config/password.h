#pragma once

#include <QString>

// The stored text form of a password: "#", a random one-byte mask, then every
// windows-1251 byte of the password exclusive-or the mask, all as two upper
// case hex digits per byte. It keeps passwords out of casual sight in the
// settings file; it is not encryption.

// The stored form of `plain`, with a fresh mask drawn for every call; the
// empty password stays empty.
QString ScramblePassword(const QString &plain);

// The plain password of a stored form. Text without the leading "#" is taken
// as a plain password and returned unchanged. At most 127 characters come
// back. Throws EConvertError when a pair after the "#" is not hexadecimal.
QString UnscramblePassword(const QString &stored);

namespace PasswordForm {

// ScramblePassword with a given mask, so that the form is predictable.
QString scrambleWithMask(const QString &plain, quint8 mask);

// The longest password the stored form gives back.
inline constexpr int MaxLength = 127;

} // namespace PasswordForm
