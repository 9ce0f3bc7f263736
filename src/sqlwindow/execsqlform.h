#pragma once

#include "platform/filedialog_gui.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class TDataSetModel;
class TIBDatabase;
class TIBDataSet;
class TIBSQLParser;
class TIBTransaction;
class TPrReportForm;
class TUpDown;

// The SQL window: one query whose rows fill a read-only grid, or a script of
// several statements, typed or loaded from a file and run on the current
// database as SYSDBA. It works on the data module's connection, transaction
// and data set, on the interface thread, so the query's rows stay open in
// the grid and what a run changed waits in the transaction until the user
// applies or discards it, or the next run's reconnect commits it. Each of the
// two texts keeps a history of the last ten texts run.
//
// The main window makes one, binds it to the module's data set once, and
// resets it whenever it docks it.
class TExecSQLForm final : public QWidget
{
    Q_OBJECT

public:
    explicit TExecSQLForm(QWidget *parent = nullptr);
    ~TExecSQLForm() override;
    TExecSQLForm(const TExecSQLForm &) = delete;
    TExecSQLForm &operator=(const TExecSQLForm &) = delete;

    // Binds the data set whose connection and transaction the window uses;
    // null unbinds. Running needs one.
    void SetDataSet(TIBDataSet *dataSet);
    TIBDataSet *DataSet() const;
    TIBDatabase *Database() const;
    TIBTransaction *Transaction() const;
    // Empties both texts, forgets that they changed, and closes the grid's
    // data set. The histories stay.
    void ResetForm();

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
    QTableView *const DBGrid;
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
    bool m_running = false;
};
