#pragma once

#include "platform/filedialog_gui.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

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
// in the grid, and what the runs changed waits in the one transaction until
// the user applies or discards it. Whatever would end the connection while
// the transaction holds changes asks first (CloseDatabase). Each of the two
// texts keeps a history of the last ten texts run.
//
// A run goes to a worker thread; the window stays live, the wait window
// appears when it lasts and can stop the statement on the server.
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

    // True while the transaction holds changes that are neither applied nor
    // discarded.
    bool HasPendingWork() const { return m_work; }
    // True while a statement or script runs.
    bool Running() const { return m_running; }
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
    // Asks the server to stop the running statement.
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
    // The wait window appears when a run lasts longer than this (ms).
    static constexpr int PauseDelay = 500;

    void actLoadExecute();
    void actSaveExecute();
    void actExecuteExecute();
    void actCheckExecute();
    void actCommitExecute();
    void actRollbackExecute();

Q_SIGNALS:
    // A run started (true) or ended (false): nothing else should start in
    // between, nor end the connection the run works on.
    void RunStateChanged(bool running);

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

    // One run as the worker sees it: what to run and where, and how it went.
    struct TRun
    {
        enum class Outcome { Done, ConnectFailed, Failed, Cancelled, Lost };

        bool query = true;
        QString text;
        // Open the connection first, with these.
        bool connect = false;
        QString databaseName;
        QString password;
        QString charset;
        int dialect = 3;
        // The transaction held changes before the run.
        bool workBefore = false;

        Outcome outcome = Outcome::Done;
        QString error;           // the library's or the server's text
        QString reason;          // why a connection failed, as a box says it
        bool parseError = false; // a script whose text does not parse
        int line = 0;            // where a script stopped
        QString statement;
        bool work = false; // the transaction holds changes afterwards
    };
    void StartRun();
    void PerformRun(TRun &run);
    void FinishRun();
    void UpdateTransactionActions();
    // Closes the data set and the connection; the next run connects afresh.
    void Disconnect();
    void DataSourceStateChange();
    void DataSourceFetchFailed(const QString &message);
    void IBSQLParserError(const QString &error, const QString &sql, int lineNumber);
    void EndTransaction(bool commit);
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
    bool m_work = false;
    bool m_running = false;
    bool m_discarding = false; // the run ends without a word
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_settled = false; // the run's own statements are done
    std::unique_ptr<TRun> m_run;
    std::unique_ptr<QThread> m_thread;
    QTimer *m_cancelTimer = nullptr;
};
