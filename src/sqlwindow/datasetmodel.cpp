#include "datasetmodel.h"

#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"

#include <ibase.h>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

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
    DataSetActiveChanged();
}

void TDataSetModel::Restart()
{
    beginResetModel();
    ++m_generation;
    m_fetchPending = false;
    m_fetchFailed = false;
    const bool active = m_dataSet && m_dataSet->Active();
    m_columns = active ? m_dataSet->FieldCount() : 0;
    m_rows = active ? m_dataSet->RecordCount() : 0;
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
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        Restart();
    }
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
    if (!index.isValid() || !m_dataSet || index.row() >= m_rows || index.column() >= m_columns ||
        index.row() >= m_dataSet->RecordCount() || index.column() >= m_dataSet->FieldCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        QString text = m_dataSet->DisplayText(index.row(), index.column());
        if (text.size() > MaxDisplayLength) {
            text.truncate(MaxDisplayLength);
            text += u'…';
        }
        return text;
    }
    case Qt::TextAlignmentRole:
        if (isNumber(m_dataSet->Column(index.column()).sqlType))
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QString TDataSetModel::CopyText(const QModelIndex &index, qsizetype maxLength,
                                bool *complete) const
{
    *complete = true;
    if (!index.isValid() || !m_dataSet || index.row() >= m_rows || index.column() >= m_columns ||
        index.row() >= m_dataSet->RecordCount() || index.column() >= m_dataSet->FieldCount())
        return QString();
    try {
        return m_dataSet->FullText(index.row(), index.column(), maxLength, complete);
    } catch (const EIBError &) {
        *complete = false;
        return data(index, Qt::DisplayRole).toString().left(maxLength);
    }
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
    return !parent.isValid() && m_dataSet && !m_fetchFailed && m_dataSet->CanFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex &parent)
{
    if (m_fetchPending || !canFetchMore(parent))
        return;
    m_fetchPending = true;
    QMetaObject::invokeMethod(
        this, [this, generation = m_generation] { FetchBatchOf(generation); },
        Qt::QueuedConnection);
}

void TDataSetModel::FetchBatchOf(quint64 generation)
{
    if (generation != m_generation)
        return; // asked for by a query that is gone
    m_fetchPending = false;
    if (!canFetchMore(QModelIndex()))
        return;
    QString failure;
    try {
        m_dataSet->FetchMore(FetchBatch);
        return;
    } catch (const EIBError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Asking again would fail again, once for every scroll of the view.
    m_fetchFailed = true;
    Q_EMIT FetchFailed(failure);
}
