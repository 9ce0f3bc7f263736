#pragma once

#include <ibase.h>

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of our database components: a missing library or function, a
// misuse (no database, not connected) or a parse error.
class EIBError : public std::exception
{
public:
    explicit EIBError(const QString &message, long sqlCode = 0);
    ~EIBError() override;

    const QString &message() const { return m_message; }
    long sqlCode() const { return m_sqlCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    long m_sqlCode = 0;
};

// An error reported by the server or the client library through a status
// vector: every interpreted line of the vector, the SQL code and the first
// error code.
class EIBInterBaseError : public EIBError
{
public:
    EIBInterBaseError(const QString &message, long sqlCode, long ibErrorCode);
    ~EIBInterBaseError() override;

    long ibErrorCode() const { return m_ibErrorCode; }

    // Builds the error from a status vector whose first error code is set.
    static EIBInterBaseError fromStatus(const ISC_STATUS *status);

private:
    long m_ibErrorCode = 0;
};

// Throws EIBInterBaseError when the status vector holds an error.
inline void checkStatus(const ISC_STATUS *status)
{
    if (status[0] == 1 && status[1] != 0)
        throw EIBInterBaseError::fromStatus(status);
}
