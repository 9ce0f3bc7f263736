#pragma once

#include "dbstatus.h"

#include "platform/filedialog_gui.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QDialog;
class QKeySequence;
class QLabel;
class QMenu;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;
class TAboutForm;
class TAccountsForm;
class TCustomHMessageForm;
class TCustomHMMessageForm;
class TCustomMessageForm;
class TExecSQLForm;
namespace Platform {
class MessageBoxHandler;
}
class TIndicatorPanel;
class TGeneratorsSetForm;
class TMessageForm;
class TTablesSelectForm;
struct TDBInfo;
enum class TServerFolderSight;

// The program's window. Start-up creates the program's long-lived objects and
// then either runs the command-line options unattended or shows the window;
// every operation on the current database starts here: an action docks the
// operation's page into pnlDock, and the page's confirming button runs the
// operation (the OK handlers below). The member definitions are split by
// concern over mainform*.cpp.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // `arguments` as the program received them, its own path first.
    explicit TMainForm(const QStringList &arguments = QCoreApplication::arguments(),
                       QWidget *parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    // --- Life cycle (mainform.cpp) ---

    // The start-up of both modes. Never throws: it ends with ShowMainForm()
    // set, or with Terminated() set.
    void FormCreate();
    // The window may be shown: start-up went through in window mode.
    bool ShowMainForm() const { return m_showMainForm; }
    // The program was told to end.
    bool Terminated() const { return m_terminated; }
    // Whether the window may close now; asks the user unless in command-line mode.
    bool FormCloseQuery();
    // Before anything that ends the SQL window's connection: asks about its
    // pending changes and closes it. False when the action must not happen.
    bool ReleaseSQLWindow();
    // Before an operation that writes to the database the SQL window may
    // hold changes of (clearing tables, setting generators): with changes
    // pending, asks about them as ReleaseSQLWindow does, so that the
    // operation never waits on the window's own locks. False when the
    // operation must not happen.
    bool SettleSQLWindowWork();

    void actExitExecute(QObject *sender);
    void actOptionsConfigExecute(QObject *sender);
    void actAboutExecute(QObject *sender);

    bool CommandLineMode() const { return m_commandLineMode; }

    // mainform_signal.cpp
    // The program was told to end (SIGTERM, SIGINT, SIGHUP). The window
    // closes as if the user closed it, without the question: the running
    // operation is cancelled first, open boxes and dialogs are answered No
    // or Cancel, and work pending in the SQL window is rolled back. An
    // unattended run cancels its running switch and runs no further one.
    void EndOnSignal(int signal);
    bool EndingOnSignal() const { return m_endingOnSignal; }
    // The program is ending (a signal, or the user's "Да" while an
    // operation ran) and waits only for the running operation to unwind.
    // Any thread.
    static bool EndingProgram();
    // The signal the window ends on; 0 while none came. Any thread.
    static int EndSignal();
    // The user said "Да" to ending the program while an operation ran.
    static bool EndConfirmed();

    // A server that the running operation waited for has stopped answering
    // (ServerWatch's verdict `text`): the running report says so at once;
    // the operation's frame, or else the driver that failed, tells the user
    // and the log.
    void ServerStoppedAnswering(const QString &text);
    // The line with which a run ends when its server stopped answering
    // (`text`, the verdict), naming the running operation. Any thread.
    static QString SilenceEndLine(const QString &text);
    // The operation that runs, as its frame or switch names it; empty when
    // none. Any thread.
    static QString RunningTitle();
    static void SetRunningTitle(const QString &title);
    // The catalogue's title of the operation of a page's action; empty for
    // an action that runs none.
    QString OperationTitle(const QAction *action) const;

    // The about box while it is open, else null.
    TAboutForm *AboutForm() const { return m_aboutForm; }

    // The current database description, or null.
    TDBInfo *CurrentDBInfo() const;
    // A box of the window's own flows, titled with the window's caption.
    // An error box of an operation whose server stopped answering, after
    // the one box that said so, is only logged.
    int MessageBox(const QString &text, unsigned flags);

    // --- Actions and menus (mainform_actions.cpp) ---

    // Every action of ActionList on or off; also the Idle flag. Turning them
    // on applies the update rules at once.
    void EnableActions(bool enable);
    // The fourteen actions that need a database description.
    void DisableServiceActions(bool enable);
    // The update rules for one action, and for all of them; they do nothing
    // while an operation runs (Idle cleared).
    void ActionListUpdate(QAction *action);
    void UpdateActions();
    // Offers a key to ActionList, then to the docked page's actions; true
    // when an enabled action took it. The window's own shortcuts reach their
    // actions through Qt as well, except where an editor wants the key.
    bool FormShortCut(const QKeySequence &key);
    // Runs an action's handler when the action is enabled; exceptions pass
    // through. False for a disabled action or one without a handler.
    bool ExecuteAction(QAction *action);

    void FillDatabasesMenu();
    void ChangeActiveDB(QAction *item);
    // After the current description changed: the docked page is docked
    // anew for it (its lists and values read again), or closed when its
    // action is off now. No page stays with what it read of another
    // database, also once its operation has run.
    void FollowCurrentDatabase();
    void FillClearTableMenu();

    bool Idle() const { return m_idle; }
    QAction *CurrentAction() const { return m_currentAction; }
    QWidget *CurrentPage() const { return m_currentPage; }
    const QList<QAction *> &PageActions() const { return m_pageActions; }

    // --- Pages (mainform_pages.cpp) ---

    // The show handler of every page: hides the other pages.
    void ChangeForm(QObject *sender);
    void LoadHelpResources();

    void actCreateExecute(QObject *sender);
    void actBackupExecute(QObject *sender);
    void actRestoreExecute(QObject *sender);
    void actValidateExecute(QObject *sender);
    void actRepairExecute(QObject *sender);
    void actFastSweepExecute(QObject *sender);
    void actFullSweepExecute(QObject *sender);
    void actShutdownExecute(QObject *sender);
    void actBringOnLineExecute(QObject *sender);
    void actClearTablesExecute(QObject *sender);
    void actGeneratorsExecute(QObject *sender);
    void actAddAccountsExecute(QObject *sender);
    void actExecSQLExecute(QObject *sender);

    TMessageForm *messageForm() const { return MessageForm; }
    TTablesSelectForm *tablesSelectForm() const { return TablesSelectForm; }
    TGeneratorsSetForm *generatorsSetForm() const { return GeneratorsSetForm; }
    TAccountsForm *accountsForm() const { return AccountsForm; }

    // The help texts, in the order they are loaded; a null text is missing.
    enum THelpText {
        htCreateDB,
        htBackupDB,
        htBringOnlineDB,
        htClearTables,
        htFullSweepDB,
        htRepeatClearTables,
        htRestoreDB,
        htShutdownDB,
        htSweepDB,
        htValidateDB,
        htRepairDB,
        HelpTextCount
    };
    const QByteArray &HelpText(int index) const { return HelpTexts.at(index); }

    // --- Database status (mainform_status.cpp) ---

    TDBStatus GetDBStatus(const TDBInfo *info);
    void SetDBStatus(const TDBInfo *info, TDBStatus status);
    // Tests the connection on a thread of its own and records what it found
    // once the answer comes; the window stays usable meanwhile, however long
    // the server takes. A newer check, or a rebuilt list, supersedes one
    // still waiting, whose answer is then dropped.
    void CheckDBStatus(const TDBInfo *info);
    // A status check waits for its answer, or the first one is due now that
    // the window is up.
    bool CheckingStatus() const { return m_statusCheckPending || m_firstCheckDue; }
    // Status checks of any window whose test still runs. The program does
    // not wait for them when it ends.
    static int StatusChecksRunning();
    // What one connection test found.
    struct TStatusOutcome
    {
        bool reached = false;
        QString reason;
    };
    void ShowDBStatus(TDBStatus status);
    void ShowDBInfo(const TDBInfo *info);
    // Forgets every recorded status; for when the list of descriptions is
    // rebuilt, so that no state outlives its description.
    void ClearDBStatus();
    // The pointer moved to `x` (status bar coordinates).
    void StatusBarMouseMove(int x);
    void actTestConnectionExecute(QObject *sender);

    // The indicator's text ("excl_off", "excl_on" or ""), the image it last
    // drew (-1 before the first drawing) and where.
    QString StatusIndicatorText() const;
    int IndicatorImage() const { return m_indicatorImage; }
    QRect IndicatorRect() const { return m_indicatorRect; }

    // --- Operations that the pages' OK buttons run ---
    // Each runs in the window's operation frame (operationframe.h) and
    // catches what it throws; the drivers report their own failures.

    // mainform_flows.cpp
    void Create(QObject *sender);
    void Shutdown(QObject *sender);
    void BringOnLine(QObject *sender);
    void SetGenerators(QObject *sender);
    void ClearSelectedTables(QObject *sender);
    // A per-table item of the clear-one-table submenu; the table name is the
    // action's data().
    void ClearTableClick(QObject *sender);
    // One table chosen for clearing: what the user saw, the table it
    // stands for, the page's row that showed it (-1 for none), and why the
    // server refused to clear it.
    struct TTableChoice
    {
        QString Description;
        QString Table;
        int Row = -1;
        QString Failure;
    };
    // Clears the tables of the current database that `list` holds, in list
    // order, and removes each cleared one from the list. 1: the list was
    // worked through; 0: the user declined; -1: nothing or not everything
    // was done (no list or database, nothing chosen, no connection, stopped
    // after a failure, an exception).
    int DeleteTablesRecords(QList<TTableChoice> *list);
    // Creates the current description's database from `scriptFile`; true
    // when it was created and filled.
    bool CreateDB(const QString &scriptFile);
    // Creates the configured accounts on the current description's server,
    // or changes the password of those it has; counts both. Stops at the
    // first failure and returns false.
    bool CreateAccounts(int &added, int &modified);
    bool KeepAdministratorPassword(const QString &stored);

    // mainform_backup.cpp
    void Backup(QObject *sender);
    void Restore(QObject *sender);
    // Backs `info` up into `fileName` (empty: the generated name), or into a
    // new temporary file on this machine, which the server sends through the
    // service connection; returns the file written, empty when nothing was.
    // `quiet` replaces an existing file without asking. Where this machine
    // sees the server's folder and may write it, an existing copy is
    // replaced only once the new one is complete; elsewhere the server
    // writes the file itself, and the window asks first when an earlier
    // copy of that name may be lost.
    QString BackupDB(TDBInfo *info, const QString &fileName, bool toTemporary, bool quiet);
    // The backup through a staged copy beside `target`, in a folder of the
    // server's that this machine sees and may write.
    QString BackupStaged(TDBInfo *info, const QString &target, bool quiet);
    // The backup that the server writes into `target` itself, replacing a
    // copy of that name. `why` tells the log why; with `atRisk` an earlier
    // copy of that name may be lost, which a failure says everywhere it is
    // told.
    QString BackupOnServerOnly(TDBInfo *info, const QString &target, const QString &why,
                               bool atRisk);
    // A name with the date and time for a copy beside `taken` that no file
    // has (asked of the server where this machine does not see the folder).
    QString FreeDatedName(const TDBInfo *info, const QString &taken, TServerFolderSight sight);
    // The window's question before the server writes over a copy in place.
    static QString InPlaceQuestion(const QString &why, const QString &target,
                                   const QString &datedTarget);
    // Logs that a backup completed although a signal came meanwhile.
    static void TellCompletedBackup(const QString &target);
    // Restores `info` from `fileName`. Empty: the open dialog, preset to the
    // newest copy (quiet: that copy without a dialog, and only from a folder
    // shown to be the server's). Nothing is touched before an existing file
    // has been chosen; quiet fails on a missing one. A copy in a folder this
    // machine does not see goes to the server unchecked.
    bool RestoreDB(TDBInfo *info, const QString &fileName, bool quiet);
    // The backup file name a backup of `info` would write now; empty for null.
    QString MakeBackupFileName(const TDBInfo *info) const;
    // The copy a restore of `info` offers; empty for null.
    QString FindLastBackup(const TDBInfo *info) const;
    // The date and time a copy's name carries; invalid when it has none.
    static QDateTime GetBackupFileDate(const QString &fileName);
    // The restore's open-file dialog; it keeps its file and folder between uses.
    static inline const QString OpenDialogTitle = QStringLiteral("Открыть файл с резервной копией БД");
    // The title where the backup folder is not seen here: the dialog lists
    // this computer's files, not the server's.
    static inline const QString OpenDialogTitleHere =
        QStringLiteral("Файлы этого компьютера, не сервера: путь к копии на сервере введите сами");
    Platform::FileDialog OpenDialog{OpenDialogTitle};

    // mainform_maintenance.cpp
    void Validate(QObject *sender);
    void Repair(QObject *sender);
    // The box of a repair after which a validation still found errors:
    // what it found, with the counts.
    static QString RepairLeftErrorsText(const QStringList &remaining);
    void FastSweep(QObject *sender);
    void FullSweep(QObject *sender);
    // The full sweep's work: a copy (beside the database where this machine
    // sees that folder, else on this machine) and a restore from it; the
    // database admits only the copy's attachment during the copy and nobody
    // from its end to the swap, which happens only when nothing was
    // committed after the copy; it is put back as it was on any failure
    // before the swap. False with the reason.
    bool SweepThroughCopy(TDBInfo *info, QString *why);

    // mainform_commandline.cpp
    // Runs the command-line options; sets ExitCode().
    void ExecuteCommandLine();
    // Writes the switches' help text to standard output.
    void ShowCommandLineHelp();
    // 0 when every requested switch succeeded, 1 when any failed.
    int ExitCode() const { return m_exitCode; }

    // --- Components; each one's objectName is its member name ---

    QAction *actCreate = nullptr;
    QAction *actBackup = nullptr;
    QAction *actRestore = nullptr;
    QAction *actValidate = nullptr;
    QAction *actRepair = nullptr;
    QAction *actFastSweep = nullptr;
    QAction *actFullSweep = nullptr;
    QAction *actGenerators = nullptr;
    QAction *actAddAccounts = nullptr;
    QAction *actHelp = nullptr;
    QAction *actAbout = nullptr;
    QAction *actExit = nullptr;
    QAction *actOptionsConfig = nullptr;
    QAction *actClearTables = nullptr;
    QAction *actClearTable = nullptr; // the entry of the per-table submenu
    QAction *actExecSQL = nullptr;
    QAction *actShutdown = nullptr;
    QAction *actBringOnLine = nullptr;
    QAction *actDatabases = nullptr; // the entry of the databases submenu
    QAction *actTestConnection = nullptr;
    // The twenty actions above, in this order.
    QList<QAction *> ActionList;

    QMenu *mmService = nullptr;
    QMenu *mmSweep = nullptr;
    QMenu *mmClearTable = nullptr;
    QMenu *mmDatabases = nullptr;
    QMenu *mmSettings = nullptr;
    QMenu *mmHelp = nullptr;
    QScrollArea *PageScroller = nullptr;
    QToolBar *MainToolBar = nullptr;
    QWidget *pnlDock = nullptr;
    QStatusBar *StatusBar = nullptr;
    // The four status panels: label, database, label, indicator.
    std::array<QLabel *, 3> StatusPanels{};
    TIndicatorPanel *StatusIndicator = nullptr;

    // Images by index: menus and status bar, the tool bar, and the tool
    // bar's disabled look.
    QList<QPixmap> ImageList16;
    QList<QPixmap> ilColor32;
    QList<QPixmap> ilBlack32;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Tests the connection of one description and waits for the answer, as
    // a status check does: beside, with the window taking input meanwhile.
    // False, with the reason logged, when it cannot be reached; false with
    // `abandoned` set when the wait window's Cancel or the end of the
    // program ended the wait first (the test's answer then goes nowhere).
    // Never throws.
    bool TestDBConnection(const TDBInfo &info, bool *abandoned = nullptr);
    // How the connection of a description is tested. Made on the interface
    // thread; the function it returns may run on any thread and touches
    // nothing of the window. It returns whether the database was reached,
    // with the reason in `reason` when not, and may throw.
    virtual std::function<bool(QString *reason)> ConnectionTest(const TDBInfo &info);

    // The pages, created by FormCreate in window mode; null for a page the
    // program does not have yet. Its action then stays disabled.
    QDialog *ConfigForm = nullptr;
    TMessageForm *MessageForm = nullptr;
    TTablesSelectForm *TablesSelectForm = nullptr;
    TGeneratorsSetForm *GeneratorsSetForm = nullptr;
    TExecSQLForm *ExecSQLForm = nullptr;
    TAccountsForm *AccountsForm = nullptr;
    // The five docked pages in the order MessageForm, TablesSelectForm,
    // GeneratorsSetForm, ExecSQLForm, AccountsForm.
    std::array<QWidget *, 5> Pages{};

    // The docked page's own actions, offered keys after ActionList.
    QList<QAction *> m_pageActions;

private:
    // Start-up steps (mainform.cpp).
    void RunCommandLine();
    bool StartWindow();
    void CreatePages();
    void SetUpPages();
    void Terminate();
    // The cancel of whatever operation runs: the Cancel of the report and
    // the wait window, and every worker asked to stop.
    void CancelRunningOperation();
    // One step of the end on a signal; ends the window once nothing runs.
    void ContinueEndOnSignal();
    // The user's "Да" while an operation runs: the operation is cancelled
    // and the window closes once it has unwound.
    void EndWhenIdle();
    // Hides every other window of the program and ends the event loop.
    void CloseEverything();
    // The end of an operation `title` during which the window was told to
    // end on a signal: what became of it, in the log and on standard error.
    // It was done when a success notice came after `doneBefore` of them.
    static void TellSignalledEnd(const QString &title, int doneBefore);
    // The end of an operation `title` during which the user confirmed the
    // end of the program: what became of it, in the log.
    static void TellConfirmedEnd(const QString &title, int doneBefore);
    // Success notices of operations since the signal came, or the user's
    // "Да" to ending the program, with a notice on screen at that moment.
    static int SignalledSuccesses();
    // The end of an operation `title` whose server (its ServerWatch key)
    // stopped answering: one box and the log say so, with what may be left
    // behind. False, and nothing said, when it did not stop.
    bool TellServerSilence(const QString &title, const QString &server);
    void ReportStartupFailure(const QString &logText, const QString &boxText);

    // Building the components (mainform_ui.cpp).
    void CreateImageLists();
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QToolButton *AddToolButton(QAction *action, int image);
    void FitToolBarFont();

    // Docking (mainform_pages.cpp).
    using TOperation = void (TMainForm::*)(QObject *);
    void DockMessagePage(QObject *sender, int header, int helpText, TOperation operation,
                         const QString &ownPlaceholder, const QString &ownValue,
                         const QString &command);
    void DockPage(QWidget *page);
    QByteArray FilledHelpText(int helpText, const QString &button, const QString &command,
                              const QString &ownPlaceholder, const QString &ownValue);
    // The confirming page's handler for an operation of this window.
    std::function<void(QObject *)> Operation(TOperation operation);

    // Whether an action's window exists, so that it may be enabled.
    bool HasWindow(const QAction *action) const;
    void SetActionEnabled(QAction *action, bool enable);
    void ClearMenu(QMenu *menu);
    // Runs what a menu item, button or key started, with any exception
    // logged and shown, since none may reach the event loop.
    void RunGuarded(const std::function<void()> &work);

    // Status (mainform_status.cpp).
    void StatusBarDrawPanel(QPainter &painter, const QRect &rect);
    // A check of `info`; `announce` shows the outcome in a box (the
    // connection test action).
    void StartStatusCheck(const TDBInfo &info, bool announce);
    void FinishStatusCheck(quint64 check, const QString &description,
                           const TStatusOutcome &outcome, bool announce);

    // Operations (operationframe.h, mainform_maintenance.cpp).
    class TOperationFrame;
    // Runs `work` with the database shut down, and brings it back on line
    // afterwards unless it was exclusive before; false, with the status
    // tested anew, when the shutdown failed.
    bool RunExclusive(TDBInfo *info, const std::function<void()> &work);

    const QStringList m_arguments;
    // The settings file the configuration was read from when -CF named one;
    // empty for the default file.
    QString m_settingsFile;
    bool m_commandLineMode = false;
    bool m_idle = true;
    bool m_sqlWindowHolds = false; // the SQL window turned the actions off
    bool m_showMainForm = false;
    bool m_terminated = false;
    bool m_centred = false;
    bool m_endingOnSignal = false;
    // The user confirmed the end while an operation ran.
    bool m_closeConfirmed = false;
    // The boxes' handler from before the end began, to give back should the
    // window stay after all.
    Platform::MessageBoxHandler *m_boxesBeforeEnd = nullptr;
    // The running operation's frame has told that its server stopped
    // answering; until the frame ends, the operation's error boxes are not
    // shown (MessageBox).
    bool m_silenceTold = false;
    // The newest status check; an answer of an older one is dropped.
    quint64 m_statusCheck = 0;
    bool m_statusCheckPending = false;
    bool m_firstCheckDue = false;
    QAction *m_currentAction = nullptr;
    QWidget *m_currentPage = nullptr;
    // The action that docked m_currentPage; it stays when an operation
    // clears m_currentAction.
    QAction *m_pageAction = nullptr;
    TAboutForm *m_aboutForm = nullptr;
    QActionGroup *m_databaseGroup = nullptr;
    std::map<const QAction *, TOperation> m_handlers;
    // Last known state of each description, by its Description text.
    std::map<QString, TDBStatus> StatusMap;
    std::array<QByteArray, HelpTextCount> HelpTexts{};
    QRect m_indicatorRect;
    int m_indicatorImage = -1;
    int m_exitCode = 0;
};

// The program's window, or null before it exists.
extern TMainForm *MainForm;
