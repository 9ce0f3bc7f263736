#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A text that does not convert to the number or flag it should hold.
class EConvertError : public std::exception
{
public:
    explicit EConvertError(const QString &message) : m_message(message), m_utf8(message.toUtf8()) {}

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

namespace Convert {

// A 32-bit integer in decimal, optionally signed, blanks around it allowed.
// Throws EConvertError for anything else.
int toInt(const QString &text);

// A flag the way settings files have always held them: "True" or "False" in
// any letter case, or a decimal number (zero false, anything else true),
// blanks around it allowed. Throws EConvertError for anything else.
bool toBool(const QString &text);

} // namespace Convert
