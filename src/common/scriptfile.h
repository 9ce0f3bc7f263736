#pragma once

#include <QString>

#include <optional>

// Reads an SQL script file, its text decoded as TextCodec::decodeScript does.
// On failure the result is empty and *error says why, in Russian: no file
// named, or the file that could not be read with the system's reason.
std::optional<QString> ReadScriptFile(const QString &path, QString *error);
