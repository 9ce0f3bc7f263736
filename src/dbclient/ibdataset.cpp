/*
 * Wraps one TIBSQL statement as a read-only row set whose rows are fetched forward and kept. Open
 * executes the statement and keeps its first row. Further rows reach m_rows through FetchMore,
 * FetchAll, Next running past the rows held, or the two-step FetchRows and AppendRows. Close
 * clears the rows and the blob text cache, resets the cursor and emits ActiveChanged; SetDatabase,
 * SetTransaction and SetSelectSQL all go through it. RowsFetched reports each appended range so a
 * view can insert it. Field builds TIBField views into m_rows, and Fields and FieldByName read the
 * row under the RecNo cursor that First and Next move.
 */
#include "ibdataset.h"

#include "ibcharset.h"
#include "ibdatabase.h"
#include "iberror.h"

#include <climits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Rows that Next fetches at a time when it runs past the fetched ones.
constexpr int fetchBatch = 100;

} // namespace

TIBDataSet::TIBDataSet(QObject *parent)
    : QObject(parent)
{
    // The lambda captures this, so the handler is cleared again in the destructor.
    m_query.SetTransactionEndedHandler([this]() { Close(); });
}

TIBDataSet::~TIBDataSet()
{
    // Clearing the handler keeps a transaction that ends later from calling Close on an object
    // already gone.
    m_query.SetTransactionEndedHandler({});
}

void TIBDataSet::SetDatabase(TIBDatabase *database)
{
    // Setting the same database changes nothing and leaves an open data set open; a different one
    // closes it first, since the cursor and rows belong to the old connection.
    if (database == m_query.Database())
        return;
    Close();
    m_query.SetDatabase(database);
}

void TIBDataSet::SetTransaction(TIBTransaction *transaction)
{
    if (transaction == m_query.Transaction())
        return;
    Close();
    m_query.SetTransaction(transaction);
}

void TIBDataSet::SetSelectSQL(const QString &sql)
{
    Close();
    m_query.SetSQL(sql);
}

void TIBDataSet::SetActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void TIBDataSet::Open()
{
    // Closing first means a reopen starts from empty rows and emits ActiveChanged(false) before
    // the new true; if ExecQuery then throws, m_active is still false.
    Close();
    m_query.ExecQuery();
    if (m_query.FieldCount() == 0) {
        // Nothing to show: the statement has been run, that is all.
        m_query.Close();
        return;
    }
    m_active = true;
    m_rows.clear();
    m_blobTexts.clear();
    if (!m_query.Eof())
        appendCurrentRow();
    // With at least one row the cursor sits on row 0; with none, RecNo is -1 and Eof is true at
    // once.
    m_recNo = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_rows.isEmpty();
    Q_EMIT ActiveChanged(true);
    if (!m_rows.isEmpty())
        Q_EMIT RowsFetched(0, 0);
}

void TIBDataSet::Close()
{
    // The query is closed before the active test, so this also closes a statement that never made
    // the data set active.
    m_query.Close();
    if (!m_active)
        return;
    m_active = false;
    m_rows.clear();
    m_blobTexts.clear();
    // Gives back any memory the emptied list still reserves.
    m_rows.squeeze();
    m_recNo = -1;
    m_eof = true;
    Q_EMIT ActiveChanged(false);
}

void TIBDataSet::appendCurrentRow()
{
    m_rows.append(m_query.CurrentRow());
}

int TIBDataSet::FetchMore(int count)
{
    const int first = RecordCount();
    // The count is measured from the rows held on entry: with 250 held, count 100 and 30 left on
    // the server, rows 250..279 arrive, RowsFetched(250, 279) is emitted once and 30 is returned.
    while (RecordCount() - first < count && CanFetchMore()) {
        if (!m_query.Next())
            break;
        appendCurrentRow();
    }
    const int fetched = RecordCount() - first;
    if (fetched > 0)
        Q_EMIT RowsFetched(first, RecordCount() - 1);
    return fetched;
}

void TIBDataSet::FetchRows(int count, QList<QList<QVariant>> &rows)
{
    // Touches neither m_rows nor the signals; the rows wait in the caller's list until AppendRows.
    for (int fetched = 0; fetched < count && CanFetchMore(); ++fetched) {
        if (!m_query.Next())
            break;
        rows.append(m_query.CurrentRow());
    }
}

void TIBDataSet::AppendRows(QList<QList<QVariant>> rows)
{
    // Rows handed in after a Close are dropped, and an empty list emits nothing.
    if (!m_active || rows.isEmpty())
        return;
    const int first = RecordCount();
    m_rows.append(std::move(rows));
    Q_EMIT RowsFetched(first, RecordCount() - 1);
}

void TIBDataSet::FetchAll()
{
    // Each batch of 1000 emits its own RowsFetched.
    while (CanFetchMore())
        FetchMore(1000);
}

QString TIBDataSet::DisplayText(int row, int column) const
{
    // Field checks the range and throws before m_rows.at can be reached with a bad index.
    const TIBField field = Field(row, column);
    const QVariant &value = m_rows.at(row).at(column);
    // Values that are not unread blob ids, blobs fetched whole among them, render through
    // AsString.
    if (!value.canConvert<TIBBlobId>())
        return field.AsString();
    // The cache is mutable so this const method can fill it, and Open and Close empty it.
    const auto cached = m_blobTexts.constFind({row, column});
    if (cached != m_blobTexts.constEnd())
        return *cached;
    QString text;
    try {
        bool complete = true;
        const QByteArray bytes =
            m_query.ReadBlobPrefix(value.value<TIBBlobId>(), BlobPrefixBytes, &complete);
        const TIBColumn &described = Column(column);
        // A 4096-byte binary prefix becomes 8192 hex digits, two per byte.
        text = described.isText() ? Database()->Charset(described.charsetId).decode(bytes)
                                  : QString::fromLatin1(bytes.toHex().toUpper());
        if (!complete)
            text += u'…';
    } catch (const EIBError &) {
        // Nothing is cached on failure, so the blob is read again next time.
        return field.AsString(); // names the type; asked again next time
    }
    m_blobTexts.insert({row, column}, text);
    return text;
}

QString TIBDataSet::FullText(int row, int column, qsizetype maxLength, bool *complete) const
{
    const TIBField field = Field(row, column);
    const QVariant &value = m_rows.at(row).at(column);
    // A negative maxLength counts as 0.
    maxLength = qMax<qsizetype>(0, maxLength);
    QString text;
    bool whole = true;
    if (value.canConvert<TIBBlobId>()) {
        const TIBColumn &described = Column(column);
        // Enough bytes for `maxLength` characters of any character set, or
        // for as many bytes written as two hexadecimal digits each; one more
        // character tells whether the value goes on.
        const qsizetype chars = qMin<qsizetype>(maxLength, INT_MAX / 4 - 8) + 1;
        // For maxLength 1000, chars is 1001: a text blob reads 4004 bytes, as one character takes
        // at most four, and a binary one reads 501 bytes, which make 1002 hex digits. The clamp
        // keeps chars * 4 within int.
        const int maxBytes = int(described.isText() ? chars * 4 : chars / 2 + 1);
        const QByteArray bytes =
            m_query.ReadBlobPrefix(value.value<TIBBlobId>(), maxBytes, &whole);
        text = described.isText() ? Database()->Charset(described.charsetId).decode(bytes)
                                  : QString::fromLatin1(bytes.toHex().toUpper());
    } else {
        text = field.AsString();
    }
    // The truncation also applies to non-blob text and drops the extra character read for a blob,
    // which marks the text as incomplete.
    if (text.size() > maxLength) {
        text.truncate(maxLength);
        whole = false;
    }
    if (complete)
        *complete = whole;
    return text;
}

TIBField TIBDataSet::Field(int row, int column) const
{
    if (row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount())
        throw EIBError(u"Нет значения в строке %1, столбце %2"_s.arg(row).arg(column));
    return TIBField(&m_query.Column(column), &m_rows.at(row).at(column));
}

void TIBDataSet::CheckActive() const
{
    if (!m_active)
        throw EIBError(u"Набор данных не открыт"_s);
}

void TIBDataSet::First()
{
    CheckActive();
    m_recNo = m_rows.isEmpty() ? -1 : 0;
    m_eof = m_rows.isEmpty();
}

void TIBDataSet::Next()
{
    CheckActive();
    if (m_eof)
        return;
    // At the last fetched row, up to fetchBatch rows more are fetched; if none come, Eof is set
    // and RecNo stays on the last row.
    if (m_recNo + 1 >= RecordCount())
        FetchMore(fetchBatch);
    if (m_recNo + 1 < RecordCount())
        ++m_recNo;
    else
        m_eof = true;
}

void TIBDataSet::CheckCurrentRow() const
{
    CheckActive();
    // An empty data set has RecNo -1 and so has no current row.
    if (m_recNo < 0 || m_recNo >= RecordCount())
        throw EIBError(u"В наборе данных нет текущей строки"_s);
}

TIBField TIBDataSet::Fields(int column) const
{
    CheckCurrentRow();
    return Field(m_recNo, column);
}

TIBField TIBDataSet::FieldByName(const QString &name) const
{
    CheckCurrentRow();
    const int column = FieldIndex(name);
    if (column < 0)
        throw EIBError(u"Нет поля с именем %1"_s.arg(name));
    return Field(m_recNo, column);
}
