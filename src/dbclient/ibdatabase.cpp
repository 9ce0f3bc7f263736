/*
 * Implements the connection: it validates settings, attaches to or creates a database through the
 * fbApi table, and keeps track of what depends on the attachment. Open, Create and CreateDatabase
 * each consult TcpReach with the effective timeout first, then call the library and finish in
 * afterAttach. afterAttach fixes the connection's character set and lowers the SQL dialect to the
 * database's own. Private lists of live transactions and statements let Close and DropDatabase end
 * or release each one before detaching. A converter is built once per set id and cached for the
 * object's lifetime.
 */
#include "ibdatabase.h"

#include "fbapi.h"
#include "ibcharset.h"
#include "iberror.h"
#include "ibparams.h"
#include "ibsql.h"
#include "ibtransaction.h"
#include "tcpreach.h"

#include <QElapsedTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// Follows the status vector convention: element 0 is 1, and element 1 holds the error code, which
// is nonzero on failure.
bool failed(const ISC_STATUS *status)
{
    return status[0] == 1 && status[1] != 0;
}

// Firebird stores system-table names as blank-padded CHAR, so only trailing spaces are cut.
QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

} // namespace

TIBDatabase::TIBDatabase(QObject *parent)
    : QObject(parent)
{
}

TIBDatabase::~TIBDatabase()
{
    Close();
}

void TIBDatabase::SetDatabaseName(const QString &name)
{
    // Setting the name while connected is accepted only when the name does not change.
    if (Connected() && name != m_databaseName)
        throw EIBError(u"Нельзя сменить имя базы данных при открытом соединении"_s);
    m_databaseName = name;
}

TIBTransaction *TIBDatabase::DefaultTransaction() const
{
    return m_defaultTransaction;
}

void TIBDatabase::SetDefaultTransaction(TIBTransaction *transaction)
{
    m_defaultTransaction = transaction;
}

void TIBDatabase::SetSQLDialect(int dialect)
{
    if (dialect < 1 || dialect > 3)
        throw EIBError(u"Недопустимый диалект SQL: %1"_s.arg(dialect));
    m_sqlDialect = dialect;
}

int TIBDatabase::EffectiveConnectTimeout() const
{
    bool given = false;
    // A connect_timeout value that parses as an integer after trimming wins. For example, " 5 "
    // gives 5, while an absent or non-numeric value falls back to m_connectTimeout.
    const int seconds = IBParams::value(m_params, u"connect_timeout"_s).trimmed().toInt(&given);
    return given ? seconds : m_connectTimeout;
}

void TIBDatabase::SetConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void TIBDatabase::CheckConnected() const
{
    if (!Connected())
        throw EIBError(u"Нет соединения с базой данных"_s);
}

const TIBCharset &TIBDatabase::Charset(int id) const
{
    // A new converter is built on the first request for an id and kept until the object dies, so
    // returned references stay valid. If the TIBCharset constructor throws, the EIBError
    // propagates and nothing is cached.
    auto it = m_charsets.find(id);
    if (it == m_charsets.end())
        it = m_charsets.emplace(id, std::make_unique<TIBCharset>(id)).first;
    return *it->second;
}

void TIBDatabase::Open()
{
    if (Connected())
        return;
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"Не задано имя базы данных"_s);

    // lc_ctype decides the set. An absent value means NONE; an unknown name gives -1, which is
    // reported only after the attach succeeds.
    const QString lcCtype = IBParams::value(m_params, u"lc_ctype"_s).trimmed();
    const int charsetId = lcCtype.isEmpty() ? TIBCharset::None : TIBCharset::idFromName(lcCtype);
    const QByteArray dpb = IBParams::databaseBlock(m_params, m_connectTimeout);
    const QByteArray path = m_databaseName.toUtf8();

    const int timeout = EffectiveConnectTimeout();
    TcpReach::requireAnswer(m_databaseName, timeout);
    const FbApi &fb = fbApi();
    ISC_STATUS_ARRAY status{};
    QElapsedTimer clock;
    clock.start();
    // m_handle is 0 on entry because Connected() returned false. It is set back to 0 on failure,
    // so Connected() stays false.
    fb.isc_attach_database(status, 0, path.constData(), &m_handle, short(dpb.size()),
                           dpb.constData());
    if (failed(status)) {
        m_handle = 0;
        TcpReach::throwAttachFailure(status, m_databaseName, timeout, clock.elapsed());
    }
    if (charsetId < 0) {
        // The server knows a name that we do not: we could not read its text.
        Close();
        throw EIBError(u"Неизвестная кодировка %1"_s.arg(lcCtype));
    }
    afterAttach(charsetId);
}

void TIBDatabase::afterAttach(int charsetId)
{
    // The id is stored before its converter is built. If building the converter throws, Close
    // detaches and the error propagates.
    m_charsetId = charsetId;
    try {
        Charset(charsetId);
    } catch (const EIBError &) {
        Close();
        throw;
    }

    // A dialect 1 database answers dialect 3 statements with errors: speak
    // the database's dialect when it is older than ours.
    const FbApi &fb = fbApi();
    m_databaseDialect = 0;
    // Requests a single item. The reply holds the item code, a 2-byte little-endian length and
    // then a value of that length, each read with isc_portable_integer. For example, a length of 1
    // and a value of 3 give dialect 3.
    const char item = isc_info_db_sql_dialect;
    char buffer[16] = {};
    ISC_STATUS_ARRAY status{};
    fb.isc_database_info(status, &m_handle, 1, &item, sizeof buffer, buffer);
    if (!failed(status) && buffer[0] == isc_info_db_sql_dialect) {
        const auto *bytes = reinterpret_cast<const ISC_UCHAR *>(buffer);
        const short length = short(fb.isc_portable_integer(bytes + 1, 2));
        const int databaseDialect = int(fb.isc_portable_integer(bytes + 3, length));
        m_databaseDialect = databaseDialect;
        // The dialect is only ever lowered here. With the default of 3 and a dialect 1 database,
        // m_sqlDialect becomes 1, while a client at 1 stays at 1 against a dialect 3 database.
        if (databaseDialect >= 1 && databaseDialect < m_sqlDialect)
            m_sqlDialect = databaseDialect;
    }
}

void TIBDatabase::releaseAll()
{
    // Ending a transaction or freeing a statement removes it from its list.
    const QList<TIBTransaction *> transactions = m_activeTransactions;
    for (TIBTransaction *transaction : transactions)
        transaction->endQuietly();
    m_activeTransactions.clear();
    const QList<TIBSQL *> statements = m_statements;
    for (TIBSQL *statement : statements)
        statement->databaseClosing();
    m_statements.clear();
}

void TIBDatabase::Close()
{
    if (!Connected())
        return;
    releaseAll();
    ISC_STATUS_ARRAY status{};
    // The detach status is ignored and the handle is cleared regardless, which is how Close keeps
    // from throwing.
    fbApi().isc_detach_database(status, &m_handle);
    m_handle = 0;
}

void TIBDatabase::CreateDatabase()
{
    if (Connected())
        throw EIBError(u"Нельзя создать базу данных при открытом соединении"_s);
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"Не задано имя базы данных"_s);

    QString name = m_databaseName;
    // Single quotes are doubled so the name stays one SQL string literal. For example, a'b.fdb
    // becomes 'a''b.fdb'.
    name.replace(u'\'', u"''"_s);
    QString statement = u"CREATE DATABASE '"_s + name + u"' "_s;
    // Each Params line is one clause. For example, {"USER 'SYSDBA'", "PAGE_SIZE 4096"} gives
    // CREATE DATABASE 'x' USER 'SYSDBA'\nPAGE_SIZE 4096\n.
    for (const QString &line : std::as_const(m_params))
        statement += line + u'\n';
    const QByteArray text = statement.toUtf8();

    const int timeout = EffectiveConnectTimeout();
    TcpReach::requireAnswer(m_databaseName, timeout);
    const FbApi &fb = fbApi();
    ISC_STATUS_ARRAY status{};
    // CREATE DATABASE through execute_immediate runs with a zero transaction handle and fills
    // m_handle with the new attachment.
    isc_tr_handle transaction = 0;
    QElapsedTimer clock;
    clock.start();
    fb.isc_dsql_execute_immediate(status, &m_handle, &transaction, 0, text.constData(),
                                  static_cast<unsigned short>(m_sqlDialect), nullptr);
    if (failed(status)) {
        m_handle = 0;
        TcpReach::throwAttachFailure(status, m_databaseName, timeout, clock.elapsed());
    }
    // The new connection's set is NONE, whatever DEFAULT CHARACTER SET the clauses give.
    afterAttach(TIBCharset::None);
}

void TIBDatabase::Create()
{
    if (Connected())
        throw EIBError(u"Нельзя создать базу данных при открытом соединении"_s);
    if (m_databaseName.trimmed().isEmpty())
        throw EIBError(u"Не задано имя базы данных"_s);
    const QByteArray dpb = IBParams::databaseBlock(m_params, m_connectTimeout);
    const QByteArray path = m_databaseName.toUtf8();

    const int timeout = EffectiveConnectTimeout();
    TcpReach::requireAnswer(m_databaseName, timeout);
    ISC_STATUS_ARRAY status{};
    QElapsedTimer clock;
    clock.start();
    fbApi().isc_create_database(status, 0, path.constData(), &m_handle, short(dpb.size()),
                                dpb.constData(), 0);
    if (failed(status)) {
        m_handle = 0;
        TcpReach::throwAttachFailure(status, m_databaseName, timeout, clock.elapsed());
    }
    afterAttach(TIBCharset::None);
}

void TIBDatabase::DropDatabase()
{
    CheckConnected();
    // Whatever the transactions did is about to vanish with the file.
    const QList<TIBTransaction *> transactions = m_activeTransactions;
    // Each active transaction is rolled back regardless of its own DefaultAction, and that action
    // is then restored on the object.
    for (TIBTransaction *transaction : transactions) {
        const TIBTransaction::EndAction action = transaction->DefaultAction();
        transaction->SetDefaultAction(TIBTransaction::EndAction::Rollback);
        transaction->endQuietly();
        transaction->SetDefaultAction(action);
    }
    releaseAll();
    ISC_STATUS_ARRAY status{};
    fbApi().isc_drop_database(status, &m_handle);
    // If checkStatus throws, m_handle is not cleared and Connected() still reports true.
    checkStatus(status);
    m_handle = 0;
}

QStringList TIBDatabase::GetTableNames(bool systemTables)
{
    // RDB$VIEW_BLR is null for tables and set for views, which keeps views out of the list.
    QString sql = u"SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS NULL"_s;
    if (!systemTables)
        sql += u" AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0"_s;
    sql += u" ORDER BY RDB$RELATION_NAME"_s;

    CheckConnected();
    // Uses a private read-only, read-committed transaction bound directly to this database, so
    // DefaultTransaction is neither used nor changed. The transaction is committed once every row
    // has been read.
    TIBTransaction transaction;
    transaction.m_database = this;
    transaction.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    TIBSQL query;
    query.SetDatabase(this);
    query.SetTransaction(&transaction);
    query.SetSQL(sql);
    QStringList names;
    for (query.ExecQuery(); !query.Eof(); query.Next())
        names.append(withoutTrailingBlanks(query.Fields(0).AsString()));
    transaction.Commit();
    return names;
}

QString TIBDatabase::GeneratorNamesSQL()
{
    return u"SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS"
           " WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY RDB$GENERATOR_NAME"_s;
}

QStringList TIBDatabase::GetGeneratorNames()
{
    CheckConnected();
    TIBTransaction transaction;
    transaction.m_database = this;
    transaction.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    TIBSQL query;
    query.SetDatabase(this);
    query.SetTransaction(&transaction);
    query.SetSQL(GeneratorNamesSQL());
    QStringList names;
    for (query.ExecQuery(); !query.Eof(); query.Next())
        names.append(withoutTrailingBlanks(query.Fields(0).AsString()));
    transaction.Commit();
    return names;
}

void TIBDatabase::transactionStarted(TIBTransaction *transaction)
{
    // A transaction is listed only once, however often it reports that it started.
    if (!m_activeTransactions.contains(transaction))
        m_activeTransactions.append(transaction);
}

void TIBDatabase::transactionEnded(TIBTransaction *transaction)
{
    m_activeTransactions.removeAll(transaction);
}

void TIBDatabase::statementAllocated(TIBSQL *statement)
{
    if (!m_statements.contains(statement))
        m_statements.append(statement);
}

void TIBDatabase::statementFreed(TIBSQL *statement)
{
    m_statements.removeAll(statement);
}
