/*
 * Serves a TIBDataSet's rows to a view without calling the server. Counts come from what the data
 * set already holds, and blob cells show a placeholder until the owner hands over their text.
 * Requests for rows and for blob texts are collected and announced by a single queued MoreWanted.
 * SetDataSet rewires the data set's signals; opening, closing or destroying it resets the model
 * and bumps the generation, and every answer must carry the current generation. Newly fetched rows
 * are appended by comparing the known count with the data set's count.
 */
#include "datasetmodel.h"

#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"

#include <ibase.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Numeric SQL types; data() right-aligns them.
bool isNumber(short sqlType)
{
    switch (sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return true;
    default:
        return false;
    }
}

// What a blob cell shows while its text is being read.
const QString blobPending = u"…"_s;

// Cuts the text at MaxDisplayLength and adds an ellipsis. For example, a 5000-character text
// becomes 1024 characters plus "…", 1025 in all.
QString shown(QString text)
{
    if (text.size() > TDataSetModel::MaxDisplayLength) {
        text.truncate(TDataSetModel::MaxDisplayLength);
        text += u'…';
    }
    return text;
}

} // namespace

TDataSetModel::TDataSetModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

TDataSetModel::~TDataSetModel() = default;

TIBDataSet *TDataSetModel::DataSet() const
{
    return m_dataSet;
}

void TDataSetModel::SetDataSet(TIBDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    // The old connections are dropped first, so a previously bound data set no longer reaches this
    // model.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_connections = {
            connect(dataSet, &TIBDataSet::ActiveChanged, this,
                    &TDataSetModel::DataSetActiveChanged),
            connect(dataSet, &TIBDataSet::RowsFetched, this, &TDataSetModel::DataSetRowsFetched),
            connect(dataSet, &QObject::destroyed, this, &TDataSetModel::DataSetActiveChanged),
        };
    }
    // Also runs when dataSet is null, so unbinding empties the view and emits StateChange.
    DataSetActiveChanged();
}

void TDataSetModel::Restart()
{
    beginResetModel();
    // Bumping the generation inside the reset makes FetchDone and SetBlobTexts ignore answers
    // stamped earlier. The blob maps are cleared because their coordinates refer to the old rows.
    ++m_generation;
    m_fetchWanted = false;
    m_blobTexts.clear();
    m_wantedBlobs.clear();
    const bool active = m_dataSet && m_dataSet->Active();
    m_columns = active ? m_dataSet->FieldCount() : 0;
    m_rows = active ? m_dataSet->RecordCount() : 0;
    m_more = active && m_dataSet->CanFetchMore();
    endResetModel();
}

void TDataSetModel::DataSetActiveChanged()
{
    Restart();
    Q_EMIT StateChange();
}

void TDataSetModel::DataSetRowsFetched()
{
    // The data set's own count is the truth; the signal's range may have
    // been announced already by the reset that its opening caused.
    const int rows = m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
    // For example, if the view knows 256 rows and the data set now holds 512, rows 256 to 511 are
    // inserted. A drop in the count cannot be expressed as an append, so the model resets instead.
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        Restart();
    }
}

bool TDataSetModel::IsBlobCell(int row, int column) const
{
    // A cell counts as a blob when its raw value converts to TIBBlobId. Requires a bound data set.
    return m_dataSet->Field(row, column).RawValue().canConvert<TIBBlobId>();
}

void TDataSetModel::TellMoreWanted() const
{
    // Many requests made while the view paints collapse into one queued emission, which is skipped
    // if nothing is wanted by the time it runs. The method is const because data() calls it.
    if (m_moreToldPending)
        return;
    m_moreToldPending = true;
    auto *self = const_cast<TDataSetModel *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->m_moreToldPending = false;
            if (self->m_fetchWanted || self->BlobsWanted())
                Q_EMIT self->MoreWanted();
        },
        Qt::QueuedConnection);
}

int TDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TDataSetModel::data(const QModelIndex &index, int role) const
{
    // Checks both the view's counts and the data set's, since they can differ between a change and
    // its notification.
    if (!index.isValid() || !m_dataSet || index.row() >= m_rows || index.column() >= m_columns ||
        index.row() >= m_dataSet->RecordCount() || index.column() >= m_dataSet->FieldCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        if (!IsBlobCell(index.row(), index.column()))
            return shown(m_dataSet->Field(index.row(), index.column()).AsString());
        const Cell cell{index.row(), index.column()};
        const auto text = m_blobTexts.constFind(cell);
        if (text != m_blobTexts.constEnd())
            return *text;
        // A cell is queued only once. After TakeWantedBlobs it has a placeholder in m_blobTexts,
        // so the lookup above returns that placeholder and the cell is not requested again.
        if (!m_wantedBlobs.contains(cell)) {
            m_wantedBlobs.append(cell);
            TellMoreWanted();
        }
        return blobPending;
    }
    case Qt::TextAlignmentRole:
        if (isNumber(m_dataSet->Column(index.column()).sqlType))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QList<TDataSetModel::Cell> TDataSetModel::TakeWantedBlobs()
{
    QList<Cell> cells;
    cells.swap(m_wantedBlobs);
    // Each is asked for once: until the answer comes, the cell is marked
    // as being read.
    for (const Cell &cell : std::as_const(cells))
        m_blobTexts.insert(cell, blobPending);
    return cells;
}

void TDataSetModel::SetBlobTexts(quint64 generation, const QList<Cell> &cells,
                                 const QStringList &texts)
{
    if (generation != m_generation)
        return;
    // Texts pair with cells by index, and a missing text becomes an empty string. Cells beyond the
    // current counts are stored but raise no dataChanged.
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const Cell &cell = cells.at(i);
        m_blobTexts.insert(cell, shown(texts.value(i)));
        if (cell.first < m_rows && cell.second < m_columns) {
            const QModelIndex changed = index(cell.first, cell.second);
            Q_EMIT dataChanged(changed, changed, {Qt::DisplayRole});
        }
    }
}

QString TDataSetModel::CopyText(const QModelIndex &index, qsizetype maxLength, bool *complete,
                                bool *cancelled) const
{
    *complete = true;
    if (cancelled)
        *cancelled = false;
    if (!index.isValid() || !m_dataSet || index.row() >= m_rows || index.column() >= m_columns ||
        index.row() >= m_dataSet->RecordCount() || index.column() >= m_dataSet->FieldCount())
        return QString();
    if (!IsBlobCell(index.row(), index.column())) {
        QString text = m_dataSet->Field(index.row(), index.column()).AsString();
        if (text.size() > maxLength) {
            // A negative maxLength truncates to nothing.
            text.truncate(qMax<qsizetype>(0, maxLength));
            *complete = false;
        }
        return text;
    }
    if (m_blobReader)
        return m_blobReader({index.row(), index.column()}, maxLength, complete, cancelled);
    *complete = false;
    // Without a reader, the shown text is returned: at most MaxDisplayLength characters plus an
    // ellipsis, or the placeholder.
    return data(index, Qt::DisplayRole).toString().left(maxLength);
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (!m_dataSet || section < 0 || section >= m_columns || section >= m_dataSet->FieldCount())
            return QVariant();
        return m_dataSet->FieldName(section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool TDataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataSet && m_more;
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    // Only one fetch is outstanding at a time; repeated calls while m_fetchWanted is set are
    // ignored until FetchDone.
    if (m_fetchWanted || !canFetchMore(parent))
        return;
    m_fetchWanted = true;
    TellMoreWanted();
}

void TDataSetModel::FetchDone(quint64 generation, bool more)
{
    if (generation != m_generation)
        return; // meant for rows that are gone
    // Lets the view ask again; more=false makes canFetchMore return false from now on.
    m_fetchWanted = false;
    m_more = more;
}
