#pragma once

#include "ibfield.h"

#include <ibase.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TIBDatabase;
class TIBTransaction;

// One SQL statement: prepare, execute, fetch the rows of a SELECT.
//
// The statement handle is allocated once and reused when the text changes,
// until FreeHandle or the database closes. An inactive transaction is started
// by ExecQuery (the framework's data access did the same); a statement
// given no Transaction uses its database's DefaultTransaction, and one given
// no Database uses its transaction's DefaultDatabase.
//
//   sql.SetSQL(u"SELECT ..."_s);
//   for (sql.ExecQuery(); !sql.Eof(); sql.Next())
//       use(sql.FieldByName(u"NAME"_s).AsString());
class TIBSQL : public QObject
{
    Q_OBJECT

public:
    // isc_info_sql_stmt_* values
    enum StatementKind {
        Unknown = 0,
        Select = isc_info_sql_stmt_select,
        Insert = isc_info_sql_stmt_insert,
        Update = isc_info_sql_stmt_update,
        Delete = isc_info_sql_stmt_delete,
        DDL = isc_info_sql_stmt_ddl,
        ExecProcedure = isc_info_sql_stmt_exec_procedure,
        StartTransaction = isc_info_sql_stmt_start_trans,
        Commit = isc_info_sql_stmt_commit,
        Rollback = isc_info_sql_stmt_rollback,
        SelectForUpdate = isc_info_sql_stmt_select_for_upd,
        SetGenerator = isc_info_sql_stmt_set_generator,
        Savepoint = isc_info_sql_stmt_savepoint,
    };

    explicit TIBSQL(QObject *parent = nullptr);
    ~TIBSQL() override;

    TIBDatabase *Database() const;
    void SetDatabase(TIBDatabase *database);
    TIBTransaction *Transaction() const;
    void SetTransaction(TIBTransaction *transaction);

    QString SQL() const { return m_sql; }
    // A new text closes the cursor and unprepares; the handle stays.
    void SetSQL(const QString &sql);

    // 0 (the default) takes the database's dialect.
    int SQLDialect() const { return m_dialect; }
    void SetSQLDialect(int dialect) { m_dialect = dialect; }

    bool Prepared() const { return m_prepared; }
    // Prepares in the transaction (started when inactive) and describes the
    // output columns. Throws EIBInterBaseError for the server's refusal.
    void Prepare();
    StatementKind StatementType() const { return m_kind; }

    // Executes (preparing first when needed). A SELECT opens its cursor and
    // fetches the first row (Eof tells whether there was one); EXECUTE
    // PROCEDURE and statements with RETURNING make their one row current.
    void ExecQuery();
    // Fetches the next row; false (and Eof) after the last one.
    bool Next();
    bool Eof() const { return m_eof; }
    bool Open() const { return m_cursorOpen; }
    int RecordCount() const { return m_recordCount; }
    // Closes the cursor; the statement stays prepared.
    void Close();
    // Drops the statement handle (also done by the destructor and when the
    // database closes).
    void FreeHandle();

    // Rows inserted, updated and deleted by the last execution.
    qint64 RowsAffected();

    int FieldCount() const { return int(m_columns.size()); }
    const TIBColumn &Column(int index) const { return m_columns.at(std::size_t(index)); }
    // The current row's value of a column; Fields and FieldByName throw
    // EIBError for an unknown index or name. Names compare exactly first,
    // then without regard to letter case.
    TIBField Fields(int index) const;
    TIBField FieldByName(const QString &name) const;
    int FieldIndex(const QString &name) const;
    // The current row as fetched (see TIBField for the stored forms).
    const QList<QVariant> &CurrentRow() const { return m_row; }

    // With it on, a BLOB column's value is its TIBBlobId, and its bytes are
    // read only when asked for (ReadBlobPrefix) while the results are held:
    // fetching rows never reads a blob. Off by default.
    void SetBlobsOnDemand(bool on) { m_blobsOnDemand = on; }
    bool BlobsOnDemand() const { return m_blobsOnDemand; }
    // The first `maxBytes` bytes of a blob of the last execution's results;
    // `complete` tells whether that was all of it. Throws EIBError.
    QByteArray ReadBlobPrefix(const TIBBlobId &blob, int maxBytes, bool *complete) const;

    // Called when the transaction of the last execution ends while its
    // results are held (Commit or Rollback; not the retaining variants).
    void SetTransactionEndedHandler(std::function<void()> handler)
    {
        m_transactionEndedHandler = std::move(handler);
    }

private:
    friend class TIBDatabase;
    friend class TIBTransaction;

    struct Sqlda;

    TIBDatabase *resolveDatabase() const;
    TIBTransaction *resolveTransaction() const;
    int dialect() const;
    void allocate(TIBDatabase *database);
    void describe();
    void bindBuffers();
    void decodeRow();
    QVariant decodeColumn(int index);
    QByteArray readBlob(ISC_QUAD id, qsizetype maxBytes = -1, bool *complete = nullptr) const;
    void closeCursor();
    void transactionEnding();
    void databaseClosing();
    void unregisterResults();

    QPointer<TIBDatabase> m_database;
    QPointer<TIBTransaction> m_transaction;
    QString m_sql;
    int m_dialect = 0;

    isc_stmt_handle m_handle = 0;
    QPointer<TIBDatabase> m_handleDatabase; // the database the handle belongs to
    // The transaction whose end invalidates the results of the last
    // execution (open cursor, blobs), registered with it until Close.
    TIBTransaction *m_resultTransaction = nullptr;
    bool m_prepared = false;
    bool m_cursorOpen = false;
    bool m_eof = true;
    int m_recordCount = 0;
    StatementKind m_kind = Unknown;

    std::unique_ptr<Sqlda> m_out;
    std::vector<TIBColumn> m_columns;
    QList<QVariant> m_row;
    std::function<void()> m_transactionEndedHandler;
    bool m_blobsOnDemand = false;
};
