#pragma once

#include "ibfield.h"
#include "ibsql.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

class TIBDatabase;
class TIBTransaction;

// The rows of one SELECT, read-only, fetched from the server on demand and
// kept once fetched. A grid asks for more as it scrolls (CanFetchMore,
// FetchMore); code walks the rows with First/Next/Eof and Fields.
//
// A statement that returns no rows (INSERT, UPDATE, DDL, ...) is executed by
// Open and leaves the data set inactive. Commit or Rollback of the data set's
// transaction closes it, as the end of the transaction ends its cursor.
class TIBDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TIBDataSet(QObject *parent = nullptr);
    ~TIBDataSet() override;

    TIBDatabase *Database() const { return m_query.Database(); }
    void SetDatabase(TIBDatabase *database);
    TIBTransaction *Transaction() const { return m_query.Transaction(); }
    void SetTransaction(TIBTransaction *transaction);

    QString SelectSQL() const { return m_query.SQL(); }
    // Closes an active data set first.
    void SetSelectSQL(const QString &sql);

    // Executes the statement and fetches the first row. Throws EIBError
    // (EIBInterBaseError for the server's refusal); the data set then stays
    // inactive.
    void Open();
    void Close();
    bool Active() const { return m_active; }
    void SetActive(bool active);

    // The kind of the statement last opened (a SELECT, an UPDATE, DDL, ...).
    TIBSQL::StatementKind StatementType() const { return m_query.StatementType(); }

    // The columns (valid while active).
    int FieldCount() const { return m_query.FieldCount(); }
    const TIBColumn &Column(int column) const { return m_query.Column(column); }
    QString FieldName(int column) const { return m_query.Column(column).name; }
    int FieldIndex(const QString &name) const { return m_query.FieldIndex(name); }

    // The rows fetched so far.
    int RecordCount() const { return int(m_rows.size()); }
    bool CanFetchMore() const { return m_active && m_query.Open(); }
    // Fetches up to `count` more rows; returns how many came.
    int FetchMore(int count);
    void FetchAll();
    // The same in two steps, for a fetch on a worker thread while another
    // thread reads the rows held: FetchRows appends up to `count` rows from
    // the server to `rows` and leaves the held rows alone (the rows that came
    // before a failure stay in `rows`, then it throws as FetchMore does);
    // AppendRows, called where nothing else runs on the data set, adds them
    // to the held rows.
    void FetchRows(int count, QList<QList<QVariant>> &rows);
    void AppendRows(QList<QList<QVariant>> rows);
    // Closes the cursor: no more rows come, the rows held stay.
    void StopFetching() { m_query.Close(); }

    bool IsNull(int row, int column) const { return !m_rows.at(row).at(column).isValid(); }
    // The value as text (TIBField::AsString); empty for NULL. With blobs read
    // on demand a blob shows its first BlobPrefixBytes bytes (text, or hex
    // for a binary one), followed by "…" when there is more; each is read
    // once, the first time it is asked for.
    QString DisplayText(int row, int column) const;
    // The whole value as text, as DisplayText writes it, but at most
    // `maxLength` characters; *complete tells whether nothing was left out.
    // A blob is read anew up to that bound each time.
    QString FullText(int row, int column, qsizetype maxLength, bool *complete) const;

    // See TIBSQL::SetBlobsOnDemand; takes effect at the next Open.
    void SetBlobsOnDemand(bool on) { m_query.SetBlobsOnDemand(on); }
    static constexpr int BlobPrefixBytes = 4096;
    TIBField Field(int row, int column) const;

    // Walking the rows: the current row is RecNo (0-based); Next past the
    // last fetched row fetches more.
    void First();
    void Next();
    bool Eof() const { return m_eof; }
    int RecNo() const { return m_recNo; }
    TIBField Fields(int column) const;
    TIBField FieldByName(const QString &name) const;

Q_SIGNALS:
    // After Open made the data set active, and after it was closed.
    void ActiveChanged(bool active);
    // After rows first..last (inclusive) were appended.
    void RowsFetched(int first, int last);

protected:
    TIBSQL &Statement() { return m_query; }

private:
    void appendCurrentRow();
    void CheckActive() const;
    void CheckCurrentRow() const;

    TIBSQL m_query;
    QList<QList<QVariant>> m_rows;
    // The texts of the blobs read so far, by row and column.
    mutable QHash<QPair<int, int>, QString> m_blobTexts;
    bool m_active = false;
    bool m_eof = true;
    int m_recNo = -1;
};
