#pragma once

#include <QString>

#include <optional>

// No script is larger than this; a bigger file is no script that anyone
// wrote, and reading it would only fill the memory.
inline constexpr qint64 MaxScriptFileBytes = qint64(1) << 30; // 1 GiB

// Reads an SQL script file: UTF-8 when its bytes are valid UTF-8 (a leading
// byte order mark dropped), windows-1251 when they hold no UTF-8 text at all
// (TextCodec::holdsUtf8Text). On failure the result is empty and *error
// says why, in Russian, before anything is read where it can: no file named;
// not a regular file (a folder, a device such as /dev/zero, a pipe); larger
// than MaxScriptFileBytes; a file that cannot be read, with the system's
// reason; or a file that holds UTF-8 text and bytes that are not UTF-8,
// which no single reading decodes right, with the line of the first such
// byte.
std::optional<QString> ReadScriptFile(const QString &path, QString *error);
