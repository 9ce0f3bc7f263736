#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>

#include <functional>

class TIBDataSet;

// The rows of a data set as a read-only table for a view. The model never
// asks the server for anything itself: a call on the database could wait for
// as long as the server takes, and the model runs on the interface thread.
// It reads only the rows the data set holds, and tells its owner what more
// the view wants:
// - rows: the view scrolls towards the end (canFetchMore/fetchMore); the
//   owner fetches a batch elsewhere, appends it to the data set and answers
//   with FetchDone;
// - the text of a blob cell shown for the first time: the cell shows "…"
//   until the owner has read the blob's start and handed it over with
//   SetBlobTexts;
// - the whole value of a blob cell for a copy: through BlobReader.
// MoreWanted says that one of the first two waits. Every reopening or closing
// of the data set starts a new generation: an answer meant for an earlier
// one is dropped.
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

    using Cell = QPair<int, int>; // row, column

    // Reads the whole value of a blob cell as text, at most `maxLength`
    // characters; *complete tells whether nothing was left out, *cancelled
    // that the user stopped the reading.
    using BlobReadFunction = std::function<QString(const Cell &cell, qsizetype maxLength,
                                                   bool *complete, bool *cancelled)>;
    void SetBlobReader(BlobReadFunction reader) { m_blobReader = std::move(reader); }

    // The whole value of a cell as text, at most `maxLength` characters;
    // *complete tells whether nothing was left out. A blob that cannot be
    // read (its transaction has ended, no reader) gives what the cell shows,
    // and counts as cut; *cancelled tells that the user stopped the reading.
    QString CopyText(const QModelIndex &index, qsizetype maxLength, bool *complete,
                     bool *cancelled = nullptr) const;

    quint64 Generation() const { return m_generation; }

    // The view asked for more rows, and no answer has come yet.
    bool FetchWanted() const { return m_fetchWanted; }
    // The owner's answer: the rows that came are in the data set (or none
    // came), and whether more may come.
    void FetchDone(quint64 generation, bool more);
    // The blob cells shown that wait for their text; taking them makes the
    // owner responsible for answering each.
    bool BlobsWanted() const { return !m_wantedBlobs.isEmpty(); }
    QList<Cell> TakeWantedBlobs();
    void SetBlobTexts(quint64 generation, const QList<Cell> &cells, const QStringList &texts);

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
    // Rows or blob texts wait for the owner (FetchWanted, BlobsWanted); told
    // from the event loop, after the view has finished asking.
    void MoreWanted();

private:
    void Restart();
    void DataSetActiveChanged();
    void DataSetRowsFetched();
    bool IsBlobCell(int row, int column) const;
    void TellMoreWanted() const;

    QPointer<TIBDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    BlobReadFunction m_blobReader;
    int m_rows = 0;    // rows the view knows of
    int m_columns = 0; // columns the view knows of
    quint64 m_generation = 0;
    bool m_more = false;        // the data set's cursor may give more rows
    bool m_fetchWanted = false; // asked for, not answered yet
    // The texts of the blob cells read so far, and those that wait.
    QHash<Cell, QString> m_blobTexts;
    mutable QList<Cell> m_wantedBlobs;
    mutable bool m_moreToldPending = false;
};
