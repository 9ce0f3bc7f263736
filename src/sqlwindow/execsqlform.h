#pragma once

#include "dbclient/serverwatch.h"
#include "platform/filedialog_gui.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QThread;
class QTimer;
class TDBGrid;
class TDataSetModel;
class TIBDatabase;
class TIBDataSet;
class TIBSQLParser;
class TIBTransaction;
class TPrReportForm;
class TUpDown;

// The SQL window: one query whose rows fill a read-only grid, or a script of
// several statements, typed or loaded from a file and run on the current
// database as SYSDBA. It has a connection, transaction and data set of its
// own, which nothing else in the program touches: the query's rows stay open
// in the grid, and what the runs changed (or locked) waits in the one
// transaction until the user applies or discards it. Whatever would end the
// connection while the transaction holds such work asks first
// (CloseDatabase). Each of the two texts keeps a history of the last ten
// texts run.
//
// Every call on the window's connection is made by a worker thread, one job
// at a time: a run, a batch of rows as the grid scrolls, the start of the
// blobs shown, a value copied, commit, rollback, closing. The interface
// thread never waits on the server: it goes on painting and taking keys, and
// a job that lasts shows the wait window, whose Cancel stops the job on the
// server (or, while connecting, stops waiting for it) within a moment. A job
// never repeats what reached the server: a connection lost during a run is
// reported, and the text runs again only when the user runs it again.
//
// The main window makes one and resets it (closes the grid) whenever it
// docks it.
class TExecSQLForm final : public QWidget
{
    Q_OBJECT

public:
    explicit TExecSQLForm(QWidget *parent = nullptr);
    ~TExecSQLForm() override;
    TExecSQLForm(const TExecSQLForm &) = delete;
    TExecSQLForm &operator=(const TExecSQLForm &) = delete;

    // Binds the data set whose connection and transaction the window uses;
    // null unbinds. Running needs one. The window binds its own at creation.
    void SetDataSet(TIBDataSet *dataSet);
    TIBDataSet *DataSet() const;
    TIBDatabase *Database() const;
    TIBTransaction *Transaction() const;
    // Closes the grid's data set. The texts and the histories stay.
    void ResetForm();

    // True while the transaction holds work that is neither applied nor
    // discarded: changed rows, rows locked (SELECT ... WITH LOCK), DDL.
    bool HasPendingWork() const { return m_work; }
    // Asks the server whether the transaction holds work that the window
    // has not counted yet (rows a selectable procedure changed as the grid
    // scrolled, say), then returns HasPendingWork(). Stops the grid's
    // fetching first. A run still going on counts as work.
    bool RefreshPendingWork();
    // True while a job works on the window's connection: a run, or the
    // grid's fetching.
    bool Running() const { return m_job != nullptr; }
    // True while the window's connection is open, as the last job left it.
    bool Connected() const { return m_connected; }
    // Before anything that ends the window's connection (another database,
    // an operation that shuts the database down or replaces it, the end of
    // the program): with changes pending asks whether to apply them (Yes
    // applies, No discards, Cancel keeps everything); then the connection is
    // closed. False when the caller must not go on: the user cancelled, the
    // changes could not be applied, or a run is still going.
    bool CloseDatabase();
    // Discards whatever is pending and closes the connection without a
    // question; a running statement is stopped first. For an end of the
    // program that cannot ask.
    void DiscardWork();
    // Stops the running job: the server stops the statement, or the window
    // stops waiting for a connection to be made.
    void CancelRun();

    void SetTransactionActions(bool value);
    void SetActionsEnabled(bool value);
    // The editor of the page shown: memQuery or memScript.
    QPlainTextEdit *ActiveMemo() const;
    // Puts history entry `index` into the editor; other indexes do nothing.
    void ShowQueryHistory(int index);
    void ShowScriptHistory(int index);

    const QStringList &QueryHistory() const { return m_query.entries; }
    const QStringList &ScriptHistory() const { return m_script.entries; }
    int QueryHistoryCount() const { return int(m_query.entries.size()); }
    int ScriptHistoryCount() const { return int(m_script.entries.size()); }
    bool QueryModified() const { return m_query.modified; }
    bool ScriptModified() const { return m_script.modified; }
    // The window's own report, used by the syntax check.
    TPrReportForm *ReportForm() const { return m_reportForm; }

    // Texts run that each history keeps.
    static constexpr int HistorySize = 10;
    // The wait window appears when a job lasts longer than this (ms); so
    // long the grid's fetching leaves the rest of the program alone.
    static constexpr int PauseDelay = 500;
    // How often a cancel is asked of the server again until the job ends.
    static constexpr int CancelInterval = 100;
    // After this long (ms) a cancel asked on the connection itself is helped
    // by one from a connection of its own.
    static constexpr int StopOutsideDelay = 200;

    void actLoadExecute();
    void actSaveExecute();
    void actExecuteExecute();
    void actCheckExecute();
    void actCommitExecute();
    void actRollbackExecute();

Q_SIGNALS:
    // A run, or a job that outlasts PauseDelay, started (true) or ended
    // (false): nothing else should start in between, nor end the connection
    // it works on.
    void RunStateChanged(bool running);
    // A job ended (for the waits inside the window).
    void JobEnded();

public:
    // --- Components; each one's objectName is its member name ---

    QLabel *const lbHeader;
    QTabWidget *const PageControl;
    QWidget *const tshQuery;
    QLabel *const Label1;
    QLabel *const lblQueryHistory;
    TUpDown *const udQueryHistory;
    QWidget *const pnlQueryMain;
    QSplitter *const Splitter;
    QWidget *const pnlQueryUp;
    QPlainTextEdit *const memQuery;
    QWidget *const pnlQueryDown;
    TDBGrid *const DBGrid;
    QWidget *const tshScript;
    QLabel *const Label2;
    QLabel *const lblScriptHistory;
    TUpDown *const udScriptHistory;
    QPlainTextEdit *const memScript;
    QPushButton *const btnLoad;
    QPushButton *const btnSave;
    QPushButton *const btnExecute;
    QPushButton *const btnCheck;
    QPushButton *const btnCommit;
    QPushButton *const btnRollback;
    TDataSetModel *const DataSource;
    TIBSQLParser *const IBSQLParser;

    QAction *const actLoad;
    QAction *const actSave;
    QAction *const actExecute;
    QAction *const actCheck;
    QAction *const actCommit;
    QAction *const actRollback;
    // The six actions above, in this order.
    const QList<QAction *> ActionList;

    // Each opens where its last file was chosen, with no name proposed.
    Platform::FileDialog OpenDialog;
    Platform::FileDialog SaveDialog;

private:
    // One editor with the texts run from it.
    struct THistory
    {
        QPlainTextEdit *memo = nullptr;
        TUpDown *upDown = nullptr;
        QLabel *label = nullptr;
        QStringList entries; // oldest first
        bool modified = false;
    };

    void CreateLayout();
    void CreateActions();
    void FormCreate();

    THistory *HistoryOf(const QPlainTextEdit *memo);
    void ShowHistory(THistory &history, int index);
    void PushHistory(THistory &history);
    void HistoryChanging(THistory &history, int newPosition, bool &allow);
    void ShowHistoryLabel(THistory &history, int number);

    // What the worker is doing, for a cancel: in Waiting (for the
    // connection, for the server to attach or answer) a cancel gives the job
    // up; in Draining (closing a cursor whose rows nobody wants) the window
    // stops the server's work itself; in Statements a cancel stops the
    // server's work; in Quiet nothing is stopped.
    enum class Phase { Quiet, Waiting, Draining, Statements };

    // One job on the window's connection: what to do, and how it went. The
    // worker fills in the results; the interface thread reads them once the
    // worker has ended, or never, when it gave up waiting (abandoned).
    struct TJob
    {
        enum class Kind { Run, Fetch, Blobs, Copy, End, Probe };
        enum class Outcome { Done, ConnectFailed, Failed, Cancelled, Lost };
        enum class EndAction { None, Commit, Rollback };

        Kind kind = Kind::Run;
        // Asked for by another part of the program, which tells the user
        // itself: no box, no RunStateChanged.
        bool quiet = false;
        // Stopped by the window for the sake of another job: its end says
        // nothing.
        bool superseded = false;
        // Read and written under m_cancelLock: what the worker is doing,
        // whether the interface gave up waiting for it, and whether the user
        // asked to stop it before its statements were done.
        Phase phase = Phase::Quiet;
        std::chrono::steady_clock::time_point phaseSince;
        std::chrono::steady_clock::time_point cancelSince;
        bool abandoned = false;
        bool cancelled = false;
        // Set by a cancel; polled by a script between its statements.
        std::atomic<bool> cancelRequested = false;
        // The components the job works on, as bound when it started.
        TIBDatabase *database = nullptr;
        TIBTransaction *transaction = nullptr;
        TIBDataSet *dataSet = nullptr;

        // Run
        bool query = true;
        QString text;
        QString databaseName;
        QString password;
        QString charset;
        int dialect = 3;
        bool workBefore = false; // work was pending when the run started
        // Connections that the server made on its own (EXECUTE STATEMENT
        // ... ON EXTERNAL to this database) before the transaction's first
        // run, which are others'; and those made since, which are this
        // connection's: their work is the transaction's work.
        QList<qint64> othersOwnConnections;
        QList<qint64> ownConnections;
        // Fetch, Blobs, Copy: the grid's rows of this generation
        quint64 generation = 0;
        int count = 0;
        QList<QList<QVariant>> rows;
        QList<QPair<int, int>> cells; // Blobs: the cells; Copy: one
        QStringList texts;
        qsizetype maxLength = 0;
        bool complete = true;
        // End: commit or roll back, then close the connection or not
        EndAction end = EndAction::None;
        bool disconnect = false;

        Outcome outcome = Outcome::Done;
        bool lostBefore = false; // Lost before anything of the job reached the server
        QString error;           // the library's or the server's text
        QString reason;          // why it failed, as a box says it
        bool parseError = false; // a script whose text does not parse
        int line = 0;            // where a script stopped
        QString statement;
        bool more = false; // Fetch: the cursor may give more rows
        qint64 attachmentId = 0; // the server's number of the connection, when asked
        // The connection as the job left it.
        bool connected = false;
        bool inTransaction = false;
        bool work = false;
    };
    std::shared_ptr<TJob> NewJob(TJob::Kind kind) const;
    void StartJob(const std::shared_ptr<TJob> &job);
    // The worker's end, or the interface giving up on it: the window takes
    // over the results and tells them.
    void FinishJob();
    void CompleteJob(std::shared_ptr<TJob> job);
    void TellOutcome(const TJob &job, bool abandoned);
    // Waits on the event queue until `job` has ended.
    void WaitForJob(const std::shared_ptr<TJob> &job);
    // Makes room for a job of the window's own: stops a job of the grid
    // (and waits for its end); false while a run goes on.
    bool SettleJob();
    void MarkBusy();
    // Asks the server to stop what the job is doing, when it may be stopped;
    // a stop that has not worked for StopOutsideDelay goes through a
    // connection of its own (StopFromOutside).
    void SendCancel();
    void StopFromOutside();
    // Under m_cancelLock.
    static bool Stoppable(const TJob &job);
    void StartGridJob();

    // On the worker.
    void Work(TJob &job);
    bool EnterPhase(TJob &job, Phase phase);
    bool AcquireConnection(TJob &job);
    void RunWork(TJob &job);
    void FetchWork(TJob &job);
    void BlobsWork(TJob &job);
    void CopyWork(TJob &job);
    void EndWork(TJob &job);
    // Whether the transaction holds changes or locks now, as the server
    // counts them.
    static bool ProbeWork(TJob &job);
    // The job that asks the server whether the transaction holds work.
    void ProbeJobWork(TJob &job);
    // In Draining: closes the data set (CloseCursor) or only its cursor
    // (StopCursor, the rows fetched stay), and waits until the server has
    // stopped making rows for it.
    static void CloseCursor(TJob &job);
    void StopCursor(TJob &job);

    void UpdateTransactionActions();
    void DataSourceStateChange();
    void IBSQLParserError(const QString &error, const QString &sql, int lineNumber);
    void EndTransaction(bool commit);
    // A commit or rollback that failed: why, and what became of the changes.
    void TellEndFailure(const TJob &job, bool commit);
    // Ends the transaction as asked and closes the connection or not, on the
    // worker, waiting here; the finished job.
    std::shared_ptr<TJob> EndOnWorker(TJob::EndAction end, bool disconnect);
    QString ReadBlobForCopy(const QPair<int, int> &cell, qsizetype maxLength, bool *complete,
                            bool *cancelled);
    // The file chosen in the dialog; empty when the user cancelled.
    QString AskFileName(Platform::FileDialog &dialog);
    // A box titled with the window's caption.
    int ShowBox(const QString &text, unsigned flags) const;
    // Runs a handler; whatever it lets out is logged and shown.
    void RunGuarded(void (TExecSQLForm::*handler)());

    THistory m_query;
    THistory m_script;
    QPointer<TIBDataSet> m_dataSet;
    QPointer<TIBDatabase> m_database;
    QPointer<TIBTransaction> m_transaction;
    TPrReportForm *m_reportForm = nullptr;
    TIBDatabase *m_ownDatabase = nullptr;
    TIBTransaction *m_ownTransaction = nullptr;
    TIBDataSet *m_ownDataSet = nullptr;
    // The connection text and credentials the connection was opened with.
    QString m_connectedTo;
    // The connection as the last job left it.
    bool m_connected = false;
    bool m_inTransaction = false;
    bool m_work = false;
    bool m_busy = false;         // the window's actions are off for a job
    bool m_busyTold = false;     // RunStateChanged(true) was told
    bool m_gridDetached = false; // the grid let go of the data set for the job
    int m_settling = 0;          // a wait for room for a job of the window's own

    std::shared_ptr<TJob> m_job;
    std::unique_ptr<QThread> m_thread;
    // While the window waits for a job, it does not wait for a server that
    // has stopped answering: its connection is shut, and the job ends.
    std::unique_ptr<ServerWatch::TWatch> m_jobWatch;
    // Workers given up on while they wait for the server; each ends on its
    // own, and the window waits for them only when it goes.
    QList<QThread *> m_orphans;
    // Held by a worker for as long as it uses the connection.
    std::timed_mutex m_connectionLock;
    // Guards the phase, the cancel and the giving up of a job between the
    // threads, so that no cancel reaches the server once the worker has
    // left a phase that may be stopped.
    std::mutex m_cancelLock;
    // Held by the worker while it changes phase, and by a stop from outside
    // while it runs.
    std::mutex m_phaseHold;
    QThread *m_stopper = nullptr;
    qint64 m_attachmentId = 0; // the server's number of the window's connection
    // See TJob: the server's own connections, others' and this one's.
    QList<qint64> m_othersOwnConnections;
    QList<qint64> m_ownConnections;
    QTimer *m_cancelTimer = nullptr;
    QTimer *m_busyTimer = nullptr;
    QMetaObject::Connection m_pauseCancel;
};
