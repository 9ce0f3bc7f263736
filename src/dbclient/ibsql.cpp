/*
 * Runs one SQL statement through the client library's DSQL calls and returns its result as decoded
 * values. Prepare allocates a statement handle tied to one database and compiles the text into it.
 * It then reads the statement's kind and describes its output columns into an XSQLDA, whose value
 * buffers and null indicators live in the Sqlda helper. ExecQuery picks a cursor, a single
 * returned row or a plain execute from that kind and the column count. Next fetches rows, and
 * decodeColumn turns each buffer into a QVariant, reading blobs in the transaction that produced
 * the row. The statement registers with its database and transaction; databaseClosing and
 * transactionEnding release the handle and the cursor when those end.
 */
#include "ibsql.h"

#include "fbapi.h"
#include "ibcharset.h"
#include "ibdatabase.h"
#include "iberror.h"
#include "ibtransaction.h"

#include <cstdlib>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// ISC_TIME counts ten-thousandths of a second, so a day is 86400 × 10000 = 864,000,000 ticks; a
// timestamp is turned into one count of these ticks.
constexpr qint64 ticksPerDay = qint64(86400) * 10000;
// The starting capacity of the output descriptor; Prepare makes it larger when a statement returns
// more columns.
constexpr int initialColumns = 16;

template<typename T>
T readValue(const char *data)
{
    // memcpy reads the value from the raw buffer without relying on alignment or type punning.
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

bool failed(const ISC_STATUS *status)
{
    // A status vector signals an error when its first element is 1 and its second holds a nonzero
    // code.
    return status[0] == 1 && status[1] != 0;
}

// The byte length to pass for a statement text: the calls take an unsigned
// short, and 0 makes the library read up to the terminating NUL instead.
unsigned short textLength(const QByteArray &bytes)
{
    // For example, a 70000-byte text passes 0, and the library finds the end at the NUL that
    // QByteArray always keeps after its data.
    return bytes.size() < 65536 ? static_cast<unsigned short>(bytes.size()) : 0;
}

} // namespace

// The output descriptor area with a buffer and a null indicator per column.
struct TIBSQL::Sqlda
{
    // The descriptor comes from calloc and is released with free, because XSQLDA_LENGTH sizes a
    // block of variable length with sqln slots.
    XSQLDA *da = nullptr;
    // data holds the value buffers of all columns one after another; nulls holds one indicator per
    // column.
    std::vector<char> data;
    std::vector<short> nulls;

    explicit Sqlda(int columns) { resize(columns); }
    ~Sqlda() { std::free(da); }
    // Copying is deleted because the object owns da and the buffers that da points into.
    Sqlda(const Sqlda &) = delete;
    Sqlda &operator=(const Sqlda &) = delete;

    void resize(int columns)
    {
        // resize throws away the old descriptor, and the new one has no buffer pointers until
        // bindBuffers sets them.
        std::free(da);
        da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(columns)));
        if (!da)
            throw std::bad_alloc();
        da->version = SQLDA_VERSION1;
        // sqln is the capacity; the server writes the real column count into sqld.
        da->sqln = short(columns);
    }
};

TIBSQL::TIBSQL(QObject *parent)
    : QObject(parent)
    , m_out(std::make_unique<Sqlda>(initialColumns))
{
}

TIBSQL::~TIBSQL()
{
    // FreeHandle can throw, and the destructor catches standard exceptions so that none leaves it.
    try {
        FreeHandle();
    } catch (const std::exception &) {
    }
}

TIBDatabase *TIBSQL::Database() const
{
    return m_database;
}

void TIBSQL::SetDatabase(TIBDatabase *database)
{
    if (database == m_database)
        return;
    // A statement handle belongs to one database, so changing the database frees the handle, and
    // the statement must be prepared again.
    FreeHandle();
    m_database = database;
}

TIBTransaction *TIBSQL::Transaction() const
{
    return m_transaction;
}

void TIBSQL::SetTransaction(TIBTransaction *transaction)
{
    if (transaction == m_transaction)
        return;
    // Changing the transaction closes any results but keeps the prepared handle.
    Close();
    m_transaction = transaction;
}

// Falls back to the transaction's default database, and throws when there is neither.
TIBDatabase *TIBSQL::resolveDatabase() const
{
    if (m_database)
        return m_database;
    if (m_transaction && m_transaction->DefaultDatabase())
        return m_transaction->DefaultDatabase();
    throw EIBError(u"У запроса нет базы данных"_s);
}

TIBTransaction *TIBSQL::resolveTransaction() const
{
    if (m_transaction)
        return m_transaction;
    if (m_database && m_database->DefaultTransaction())
        return m_database->DefaultTransaction();
    throw EIBError(u"У запроса нет транзакции"_s);
}

int TIBSQL::dialect() const
{
    // A positive m_dialect takes precedence; otherwise the database's dialect is used.
    return m_dialect > 0 ? m_dialect : resolveDatabase()->SQLDialect();
}

void TIBSQL::SetSQL(const QString &sql)
{
    Close();
    m_sql = sql;
    // New text has to be prepared again; ExecQuery does that on demand.
    m_prepared = false;
    m_kind = Unknown;
}

void TIBSQL::allocate(TIBDatabase *database)
{
    // The handle is reused when it already belongs to this database, so preparing again in the
    // same database allocates nothing new.
    if (m_handle && m_handleDatabase == database)
        return;
    FreeHandle();
    ISC_STATUS_ARRAY status{};
    fbApi().isc_dsql_allocate_statement(status, database->Handle(), &m_handle);
    if (failed(status)) {
        // The handle is cleared before checkStatus raises the error, so a failed allocation leaves
        // nothing for FreeHandle to free.
        m_handle = 0;
        checkStatus(status);
    }
    m_handleDatabase = database;
    // Registering lets the database reach this statement when it closes (see databaseClosing).
    database->statementAllocated(this);
}

void TIBSQL::Prepare()
{
    TIBDatabase *database = resolveDatabase();
    database->CheckConnected();
    TIBTransaction *transaction = resolveTransaction();
    if (m_sql.trimmed().isEmpty())
        throw EIBError(u"Текст запроса пуст"_s);
    // Any open cursor is closed before the handle is prepared with new text.
    Close();
    m_prepared = false;
    m_kind = Unknown;
    const QByteArray text = database->Charset().encode(m_sql);
    // Preparing needs a started transaction handle.
    transaction->EnsureStarted();
    allocate(database);

    const FbApi &fb = fbApi();
    ISC_STATUS_ARRAY status{};
    // Reset so that a prepare which fails leaves no stale column count behind.
    m_out->da->sqld = 0;
    fb.isc_dsql_prepare(status, transaction->Handle(), &m_handle, textLength(text),
                        text.constData(), static_cast<unsigned short>(dialect()), m_out->da);
    checkStatus(status);

    const char item = isc_info_sql_stmt_type;
    char buffer[16] = {};
    // The reply holds the item byte, then a two-byte length at offset 1, then the value at offset
    // 3, which is how it is read below.
    fb.isc_dsql_sql_info(status, &m_handle, 1, &item, sizeof buffer, buffer);
    checkStatus(status);
    // When the reply lacks the item, the kind stays Unknown.
    if (buffer[0] == isc_info_sql_stmt_type) {
        const short length = short(fb.isc_portable_integer(
            reinterpret_cast<const ISC_UCHAR *>(buffer + 1), 2));
        m_kind = StatementKind(fb.isc_portable_integer(
            reinterpret_cast<const ISC_UCHAR *>(buffer + 3), length));
    }

    // The prepare writes the real column count into sqld even when there are too few slots. For 20
    // columns with 16 slots, the descriptor grows to 20 and is described again so that every slot
    // is filled.
    if (m_out->da->sqld > m_out->da->sqln) {
        m_out->resize(m_out->da->sqld);
        fb.isc_dsql_describe(status, &m_handle, static_cast<unsigned short>(dialect()),
                             m_out->da);
        checkStatus(status);
    }
    describe();
    m_prepared = true;
}

void TIBSQL::describe()
{
    const TIBDatabase *database = resolveDatabase();
    const TIBCharset &names = database->Charset();
    const XSQLDA *da = m_out->da;
    m_columns.assign(std::size_t(da->sqld), TIBColumn());
    for (int i = 0; i < da->sqld; ++i) {
        const XSQLVAR &var = da->sqlvar[i];
        TIBColumn &column = m_columns[std::size_t(i)];
        column.name = names.decode(var.aliasname, var.aliasname_length);
        column.fieldName = names.decode(var.sqlname, var.sqlname_length);
        column.relationName = names.decode(var.relname, var.relname_length);
        // The low bit of sqltype is the nullable flag; it is cleared so the type can be compared
        // with the SQL_ constants.
        column.sqlType = short(var.sqltype & ~1);
        column.sqlSubtype = var.sqlsubtype;
        column.sqlScale = var.sqlscale;
        column.sqlLength = var.sqllen;
        // For CHAR and VARCHAR the character set sits in the low byte of sqlsubtype; for text
        // blobs (subtype 1) it sits in the low byte of sqlscale.
        if (column.sqlType == SQL_TEXT || column.sqlType == SQL_VARYING)
            column.charsetId = var.sqlsubtype & 0xFF;
        else if (column.sqlType == SQL_BLOB && var.sqlsubtype == 1)
            column.charsetId = var.sqlscale & 0xFF;
    }
    bindBuffers();
}

void TIBSQL::bindBuffers()
{
    XSQLDA *da = m_out->da;
    std::vector<std::size_t> offsets(std::size_t(da->sqld));
    std::size_t total = 0;
    for (int i = 0; i < da->sqld; ++i) {
        const XSQLVAR &var = da->sqlvar[i];
        std::size_t size = std::size_t(var.sqllen);
        // A VARCHAR buffer also holds the two-byte length that comes before the text.
        if ((var.sqltype & ~1) == SQL_VARYING)
            size += sizeof(short);
        // A column of size zero still gets one byte, so each column has its own pointer.
        if (size == 0)
            size = 1;
        offsets[std::size_t(i)] = total;
        // Each slot is rounded up to a multiple of 8 to keep numbers aligned. A 3-byte CHAR takes
        // 8, so the next column starts at 8; a VARCHAR of 10 needs 12 and takes 16.
        total += (size + 7) & ~std::size_t(7);
    }
    // The buffer is sized in full before any pointer into it is taken; resizing it later would
    // leave the sqldata pointers dangling.
    m_out->data.assign(total, 0);
    m_out->nulls.assign(std::size_t(da->sqld), 0);
    for (int i = 0; i < da->sqld; ++i) {
        XSQLVAR &var = da->sqlvar[i];
        // Every column gets a null indicator, declared nullable or not.
        var.sqltype = short(var.sqltype | 1);
        var.sqldata = m_out->data.data() + offsets[std::size_t(i)];
        var.sqlind = &m_out->nulls[std::size_t(i)];
    }
    // The row gets one null QVariant per column, which decodeRow then overwrites.
    m_row = QList<QVariant>(da->sqld);
}

void TIBSQL::ExecQuery()
{
    // Preparing on demand means a first ExecQuery after SetSQL also compiles the statement.
    if (!m_prepared)
        Prepare();
    Close();
    TIBTransaction *transaction = resolveTransaction();
    transaction->EnsureStarted();

    // Transaction control statements are refused, because the transaction component keeps the
    // state of its own handle.
    switch (m_kind) {
    case StartTransaction:
    case Commit:
    case Rollback:
        throw EIBError(u"Транзакции начинает и завершает компонент транзакции, а не операторы SQL"_s);
    default:
        break;
    }

    const FbApi &fb = fbApi();
    ISC_STATUS_ARRAY status{};
    const auto dialectValue = static_cast<unsigned short>(dialect());
    m_recordCount = 0;
    // The defaults here mean no rows; only the branches below set a row or a cursor.
    m_eof = true;
    if (m_kind == Select || m_kind == SelectForUpdate) {
        fb.isc_dsql_execute(status, transaction->Handle(), &m_handle, dialectValue, nullptr);
        checkStatus(status);
        // The cursor registers with the transaction, so ending the transaction closes it (see
        // transactionEnding).
        m_cursorOpen = true;
        m_eof = false;
        m_resultTransaction = transaction;
        transaction->cursorOpened(this);
        // The first row is fetched at once, so after ExecQuery the row holds the first record, or
        // eof is set when the result is empty.
        Next();
    } else if (m_out->da->sqld > 0) {
        // EXECUTE PROCEDURE, RETURNING: one row comes back with the call.
        fb.isc_dsql_execute2(status, transaction->Handle(), &m_handle, dialectValue, nullptr,
                             m_out->da);
        checkStatus(status);
        m_resultTransaction = transaction;
        transaction->cursorOpened(this);
        // execute2 has already filled the output buffers, so this single row is decoded without a
        // fetch.
        decodeRow();
        m_eof = false;
        m_recordCount = 1;
    } else {
        // Statements with no output are simply executed, and no results are registered.
        fb.isc_dsql_execute(status, transaction->Handle(), &m_handle, dialectValue, nullptr);
        checkStatus(status);
    }
}

bool TIBSQL::Next()
{
    if (!m_cursorOpen) {
        m_eof = true;
        return false;
    }
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS rc = fbApi().isc_dsql_fetch(
        status, &m_handle, static_cast<unsigned short>(dialect()), m_out->da);
    // 100 is the fetch's end-of-cursor result; the row values are cleared to null, so nothing is
    // left from the last record.
    if (rc == 100) {
        m_eof = true;
        closeCursor();
        for (QVariant &value : m_row)
            value = QVariant();
        return false;
    }
    // On failure the cursor is closed before the error is raised, so a later Next returns false
    // and does not fetch again.
    if (failed(status)) {
        m_eof = true;
        closeCursor();
        checkStatus(status);
    }
    decodeRow();
    ++m_recordCount;
    return true;
}

void TIBSQL::decodeRow()
{
    for (int i = 0; i < int(m_columns.size()); ++i)
        m_row[i] = decodeColumn(i);
}

QVariant TIBSQL::decodeColumn(int index)
{
    const XSQLVAR &var = m_out->da->sqlvar[index];
    const TIBColumn &column = m_columns[std::size_t(index)];
    // -1 means NULL; every column has an indicator because bindBuffers set the nullable bit on all
    // of them.
    if (*var.sqlind == -1)
        return QVariant();
    const char *data = var.sqldata;
    const TIBDatabase *database = resolveDatabase();

    switch (column.sqlType) {
    case SQL_TEXT:
    case SQL_VARYING: {
        int length = var.sqllen;
        if (column.sqlType == SQL_VARYING) {
            // A VARCHAR's real byte length is the short at the start of its buffer.
            length = readValue<short>(data);
            data += sizeof(short);
        }
        // OCTETS text is returned as raw bytes and not decoded.
        if (column.charsetId == TIBCharset::Octets)
            return QByteArray(data, length);
        QString text = database->Charset(column.charsetId).decode(data, length);
        if (column.sqlType == SQL_TEXT) {
            // The server pads CHAR to its byte length, which is several
            // bytes per character in multi-byte sets: keep the padding up to
            // the declared length in characters only.
            const int characters = var.sqllen / TIBCharset::bytesPerCharacter(column.charsetId);
            while (text.size() > characters && text.endsWith(u' '))
                text.chop(1);
        }
        return text;
    }
    case SQL_SHORT:
        // Every integer width comes back as qlonglong; any scale is left to the column's consumer.
        return qlonglong(readValue<short>(data));
    case SQL_LONG:
        return qlonglong(readValue<ISC_LONG>(data));
    case SQL_INT64:
        return qlonglong(readValue<ISC_INT64>(data));
    case SQL_FLOAT:
        return readValue<float>(data);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return readValue<double>(data);
    case SQL_TYPE_DATE:
        // DATE and TIME come back as their raw counts.
        return qlonglong(readValue<ISC_DATE>(data));
    case SQL_TYPE_TIME:
        return qlonglong(readValue<ISC_TIME>(data));
    case SQL_TIMESTAMP: {
        const auto stamp = readValue<ISC_TIMESTAMP>(data);
        // For example, date 1 and time 5000 give 864,000,000 + 5000 = 864,005,000.
        return qlonglong(qint64(stamp.timestamp_date) * ticksPerDay + stamp.timestamp_time);
    }
    case SQL_BOOLEAN:
        return readValue<unsigned char>(data) != 0;
    case SQL_BLOB: {
        // In on-demand mode only the id is returned, and ReadBlobPrefix reads it later while the
        // result's transaction is still active.
        if (m_blobsOnDemand)
            return QVariant::fromValue(TIBBlobId{readValue<ISC_QUAD>(data)});
        const QByteArray bytes = readBlob(readValue<ISC_QUAD>(data));
        if (column.isText())
            return database->Charset(column.charsetId).decode(bytes);
        return bytes;
    }
    case SQL_NULL:
        return QVariant();
    default:
        // A type not handled above comes back as placeholder text holding its type name.
        return u"(%1)"_s.arg(column.typeName());
    }
}

QByteArray TIBSQL::ReadBlobPrefix(const TIBBlobId &blob, int maxBytes, bool *complete) const
{
    if (!m_resultTransaction || !m_resultTransaction->InTransaction())
        throw EIBError(u"Транзакция BLOB-поля уже завершена"_s);
    // A negative maxBytes is clamped to 0 because readBlob treats a negative limit as no limit at
    // all.
    return readBlob(blob.id, qMax(0, maxBytes), complete);
}

QByteArray TIBSQL::readBlob(ISC_QUAD id, qsizetype maxBytes, bool *complete) const
{
    TIBDatabase *database = resolveDatabase();
    // The transaction that produced the row is preferred, since the blob id was read in it.
    TIBTransaction *transaction = m_resultTransaction ? m_resultTransaction : resolveTransaction();
    const FbApi &fb = fbApi();
    ISC_STATUS_ARRAY status{};
    isc_blob_handle blob = 0;
    fb.isc_open_blob2(status, database->Handle(), transaction->Handle(), &blob, &id, 0, nullptr);
    checkStatus(status);

    QByteArray bytes;
    // 65535 is the largest segment length that the unsigned short length can express.
    char segment[65535];
    if (complete)
        *complete = true;
    for (;;) {
        // One byte beyond the limit tells that there is more.
        if (maxBytes >= 0 && bytes.size() > maxBytes) {
            if (complete)
                *complete = false;
            bytes.truncate(maxBytes);
            break;
        }
        unsigned short length = 0;
        const qsizetype room = maxBytes < 0
                                   ? qsizetype(sizeof segment)
                                   : qMin(qsizetype(sizeof segment), maxBytes + 1 - bytes.size());
        const ISC_STATUS rc =
            fb.isc_get_segment(status, &blob, &length, static_cast<unsigned short>(room), segment);
        if (rc == isc_segstr_eof)
            break;
        // isc_segment means the segment was larger than room and only part of it arrived; it is
        // appended like a full segment and the rest is read on the next call.
        if (rc != 0 && rc != isc_segment) {
            // The blob is closed with a separate status, so the original error is the one
            // checkStatus reports.
            ISC_STATUS_ARRAY ignored{};
            fb.isc_close_blob(ignored, &blob);
            checkStatus(status);
        }
        bytes.append(segment, length);
    }
    fb.isc_close_blob(status, &blob);
    checkStatus(status);
    return bytes;
}

void TIBSQL::Close()
{
    closeCursor();
    // Results are unregistered even when no cursor is open, because a single-row execute registers
    // without a cursor.
    unregisterResults();
    m_eof = true;
}

void TIBSQL::closeCursor()
{
    if (!m_cursorOpen)
        return;
    // The flag is cleared first, so a second call does nothing.
    m_cursorOpen = false;
    ISC_STATUS_ARRAY status{};
    // A cursor that the server already lost is closed all the same.
    if (m_handle)
        fbApi().isc_dsql_free_statement(status, &m_handle, DSQL_close);
}

void TIBSQL::unregisterResults()
{
    if (m_resultTransaction)
        m_resultTransaction->cursorClosed(this);
    m_resultTransaction = nullptr;
}

void TIBSQL::transactionEnding()
{
    // Whether results were held is taken before Close clears it, so the handler runs only when
    // this statement had results in that transaction.
    const bool held = m_resultTransaction != nullptr;
    Close();
    if (held && m_transactionEndedHandler)
        m_transactionEndedHandler();
}

void TIBSQL::databaseClosing()
{
    Close();
    ISC_STATUS_ARRAY status{};
    // DSQL_drop releases the handle itself, so the statement has to be prepared again.
    if (m_handle)
        fbApi().isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    m_handle = 0;
    m_prepared = false;
    if (m_handleDatabase)
        m_handleDatabase->statementFreed(this);
    m_handleDatabase = nullptr;
}

void TIBSQL::FreeHandle()
{
    // Without a handle there is nothing to drop; only the results are closed.
    if (!m_handle) {
        Close();
        m_prepared = false;
        return;
    }
    databaseClosing();
}

qint64 TIBSQL::RowsAffected()
{
    if (!m_handle || !m_prepared)
        return 0;
    const FbApi &fb = fbApi();
    const char item = isc_info_sql_records;
    char buffer[64] = {};
    ISC_STATUS_ARRAY status{};
    // The reply holds a cluster of counts; each count is a tag, a two-byte length and a value.
    fb.isc_dsql_sql_info(status, &m_handle, 1, &item, sizeof buffer, buffer);
    checkStatus(status);
    if (buffer[0] != isc_info_sql_records)
        return 0;
    const auto *bytes = reinterpret_cast<const ISC_UCHAR *>(buffer);
    const int length = int(fb.isc_portable_integer(bytes + 1, 2));
    qint64 total = 0;
    int pos = 3;
    // The second bound keeps the three-byte header of each count inside the 64-byte buffer.
    while (pos < 3 + length && pos < int(sizeof buffer) - 3) {
        const int code = bytes[pos];
        if (code == isc_info_end)
            break;
        const int size = int(fb.isc_portable_integer(bytes + pos + 1, 2));
        const qint64 value = fb.isc_portable_integer(bytes + pos + 3, short(size));
        // Only inserts, updates and deletes are added up; any other count in the cluster is
        // skipped over.
        if (code == isc_info_req_insert_count || code == isc_info_req_update_count
            || code == isc_info_req_delete_count)
            total += value;
        pos += 3 + size;
    }
    return total;
}

TIBField TIBSQL::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw EIBError(u"Нет поля с номером %1"_s.arg(index));
    // The field holds pointers into m_columns and m_row, and Next overwrites m_row in place, so
    // the field shows whatever row is current.
    return TIBField(&m_columns[std::size_t(index)], &m_row[index]);
}

int TIBSQL::FieldIndex(const QString &name) const
{
    // An exact match wins first, then a match that ignores case; with duplicate names the first
    // column wins.
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_columns[std::size_t(i)].name == name)
            return i;
    }
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_columns[std::size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TIBField TIBSQL::FieldByName(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw EIBError(u"Нет поля с именем %1"_s.arg(name));
    return Fields(index);
}
