/*
 * Implements the error types thrown by the database classes. EIBError keeps the message, a UTF-8
 * copy for what(), and an SQL code. EIBInterBaseError is built from a status vector by fromStatus,
 * which joins the interpreted message lines and gathers every error code the vector holds.
 * EIBScriptError prefixes the message with the statement's line and text, and inFile rebuilds that
 * text for a line within a named file.
 */
#include "iberror.h"

#include "fbapi.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

EIBError::EIBError(const QString &message, long sqlCode)
    : m_message(message)
    , m_utf8(message.toUtf8())
    , m_sqlCode(sqlCode)
{
}

EIBError::~EIBError() = default;

EIBInterBaseError::EIBInterBaseError(const QString &message, long sqlCode, long ibErrorCode)
    : EIBError(message, sqlCode)
    , m_ibErrorCode(ibErrorCode)
    , m_errorCodes{ibErrorCode}
{
}

EIBInterBaseError::~EIBInterBaseError() = default;

bool IsConnectionFailureCode(ISC_STATUS code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_connect_reject:
    case isc_lost_db_connection:
        return true;
    default:
        return false;
    }
}

bool EIBInterBaseError::isUnreachable() const
{
    // A server shutting the attachment counts as unreachable here but not in
    // IsConnectionFailureCode.
    return IsConnectionFailureCode(m_ibErrorCode) || m_ibErrorCode == isc_att_shutdown;
}

EIBScriptError::EIBScriptError(const QString &message, int lineNumber, const QString &statement,
                               long sqlCode, long ibErrorCode)
    : EIBError(u"%1\nСтрока %2: %3"_s.arg(message, QString::number(lineNumber), statement), sqlCode)
    , m_reason(message)
    , m_statement(statement)
    , m_lineNumber(lineNumber)
    , m_ibErrorCode(ibErrorCode)
{
}

EIBScriptError::~EIBScriptError() = default;

EIBScriptError EIBScriptError::inFile(const QString &file, int lineNumber) const
{
    EIBScriptError placed(*this);
    // Assigning through the base replaces only the message, its UTF-8 form and the SQL code;
    // reason, statement, error code and parse flag stay as copied.
    static_cast<EIBError &>(placed) =
        EIBError(u"%1\nФайл \"%2\", строка %3: %4"_s.arg(m_reason, file,
                                                          QString::number(lineNumber), m_statement),
                 sqlCode());
    placed.m_file = file;
    placed.m_lineNumber = lineNumber;
    return placed;
}

EIBScriptError EIBScriptError::parseFailure(const QString &message, int lineNumber,
                                            const QString &statement)
{
    EIBScriptError error(message, lineNumber, statement);
    error.m_parseError = true;
    return error;
}

EIBInterBaseError EIBInterBaseError::fromStatus(const ISC_STATUS *status)
{
    const FbApi &fb = fbApi();
    const long sqlCode = fb.isc_sqlcode(status);
    const long errorCode = status[1];

    // The client library writes its messages in the system's code page; on
    // Linux that is UTF-8.
    QStringList lines;
    const ISC_STATUS *cursor = status;
    char buffer[1024];
    // fb_interpret moves the cursor past each message it writes and returns 0 when none are left.
    while (fb.fb_interpret(buffer, sizeof buffer, &cursor) > 0)
        lines.append(QString::fromLocal8Bit(buffer));
    EIBInterBaseError error(lines.join(u'\n'), sqlCode, errorCode);
    // Every code of the vector: an argument of the kind isc_arg_cstring
    // takes two slots, every other kind one.
    for (const ISC_STATUS *item = status + 2; *item != isc_arg_end;) {
        if (*item == isc_arg_gds)
            error.m_errorCodes.append(long(item[1]));
        // An isc_arg_cstring argument holds a length and a pointer after its kind, hence three
        // slots; every other kind has one value after it.
        item += *item == isc_arg_cstring ? 3 : 2;
    }
    return error;
}
