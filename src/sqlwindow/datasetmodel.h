#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class TIBDataSet;

// The rows of a data set as a read-only table for a view. Rows come from the
// server only as the view scrolls towards them (canFetchMore/fetchMore), one
// batch at a time, and the batch is fetched from the event loop, after the
// view has finished asking. Every reopening or closing of the data set
// starts a new generation: a batch asked for by an earlier generation is
// dropped, so a re-run query never receives rows meant for the one it
// replaced.
//
// It also stands where the grid's data source stood: StateChange tells that
// the data set was opened or closed.
class TDataSetModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TDataSetModel(QObject *parent = nullptr);
    ~TDataSetModel() override;
    TDataSetModel(const TDataSetModel &) = delete;
    TDataSetModel &operator=(const TDataSetModel &) = delete;

    TIBDataSet *DataSet() const;
    void SetDataSet(TIBDataSet *dataSet);

    // Rows asked of the server at a time.
    static constexpr int FetchBatch = 256;
    // Characters of one value that a cell shows; a longer value (a blob) is
    // cut there, so that painting a row never renders megabytes.
    static constexpr int MaxDisplayLength = 1024;

    // The whole value of a cell as text, at most `maxLength` characters;
    // *complete tells whether nothing was left out. A value the grid cannot
    // read any more (a blob whose transaction has ended) is what the cell
    // shows, and counts as cut.
    QString CopyText(const QModelIndex &index, qsizetype maxLength, bool *complete) const;

    quint64 Generation() const { return m_generation; }
    bool FetchPending() const { return m_fetchPending; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

Q_SIGNALS:
    // The bound data set was opened or closed, or another one was bound.
    void StateChange();
    // Fetching a batch failed; no more rows are asked for until the data set
    // is opened again.
    void FetchFailed(const QString &message);

private:
    void Restart();
    void DataSetActiveChanged();
    void DataSetRowsFetched();
    void FetchBatchOf(quint64 generation);

    QPointer<TIBDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    int m_rows = 0;    // rows the view knows of
    int m_columns = 0; // columns the view knows of
    quint64 m_generation = 0;
    bool m_fetchPending = false;
    bool m_fetchFailed = false;
};
