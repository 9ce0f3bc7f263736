#pragma once

#include <ibase.h>

#include <QByteArray>
#include <QList>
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

// Whether `code` says the connection itself failed (the network, a peer that
// did not answer in time, a connection refused or lost), as opposed to an
// error the server sent.
bool IsConnectionFailureCode(ISC_STATUS code);

// An error reported by the server or the client library through a status
// vector: every interpreted line of the vector, the SQL code and the first
// error code.
class EIBInterBaseError : public EIBError
{
public:
    EIBInterBaseError(const QString &message, long sqlCode, long ibErrorCode);
    ~EIBInterBaseError() override;

    long ibErrorCode() const { return m_ibErrorCode; }
    // Whether `code` is among the error codes of the status vector, the
    // first one or a later one that details it.
    bool hasErrorCode(long code) const { return m_errorCodes.contains(code); }
    // The server could not be reached or was lost: the network failed, the
    // peer did not answer in time, or the server ended the connection while
    // shutting down. Says nothing about the database itself.
    bool isUnreachable() const;

    // Builds the error from a status vector whose first error code is set.
    static EIBInterBaseError fromStatus(const ISC_STATUS *status);

private:
    long m_ibErrorCode = 0;
    QList<long> m_errorCodes;
};

// A script that stopped: the parse or server error of one statement, with the
// line the statement starts on (1-based) and its text, so that the caller can
// show both. sqlCode and ibErrorCode are the server's, 0 for a parse error.
class EIBScriptError : public EIBError
{
public:
    EIBScriptError(const QString &message, int lineNumber, const QString &statement,
                   long sqlCode = 0, long ibErrorCode = 0);
    ~EIBScriptError() override;

    // The same for a text that does not parse: nothing of it ran.
    static EIBScriptError parseFailure(const QString &message, int lineNumber,
                                       const QString &statement);
    // The same error placed in a file of a script made of several: the line
    // is that file's, and the message names the file.
    EIBScriptError inFile(const QString &file, int lineNumber) const;
    // The file named by inFile; empty otherwise.
    const QString &file() const { return m_file; }
    // True when the script's text does not parse; false when a statement
    // failed while the script ran.
    bool isParseError() const { return m_parseError; }
    int lineNumber() const { return m_lineNumber; }
    const QString &statement() const { return m_statement; }
    long ibErrorCode() const { return m_ibErrorCode; }
    // The error text without the line and statement that message() adds.
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
    QString m_statement;
    QString m_file;
    int m_lineNumber = 0;
    long m_ibErrorCode = 0;
    bool m_parseError = false;
};

// Throws EIBInterBaseError when the status vector holds an error.
inline void checkStatus(const ISC_STATUS *status)
{
    if (status[0] == 1 && status[1] != 0)
        throw EIBInterBaseError::fromStatus(status);
}
