#pragma once

#include "databaseheader.h"

#include "dbclient/ibparams.h"
#include "dbclient/ibservices.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TDBThread;
class TIBDatabase;
class TIBDataSet;
class TIBScript;
class TIBSQL;
class TIBSQLParser;
class TIBTransaction;
class TPauseForm;
class TPrReportForm;
class TStagedRestore;
struct TDatabaseLook;

// The one place through which the program talks to the database server: the
// components the interface thread uses (a connection with its transaction, a
// statement, a data set, the security and configuration services), the
// routines that connect them, and the drivers of every long operation, which
// run their work on a worker thread and wait for it on the event queue.
//
// Drivers report through message boxes captioned with the application title:
// 0x10 for failures, 0x40 for success notices, 0x24 for questions (only Yes
// consents). In quiet mode (the command line) no box, no wait window and no
// report start is shown; logging and results stay the same. A worker's
// failure is logged with its catalogue message and the error that ended it.
//
// Interface thread only. One instance, DBData: the first one made becomes it
// and leaves it null again when destroyed.
class TDBData : public QObject
{
    Q_OBJECT

public:
    explicit TDBData(QObject *parent = nullptr);
    ~TDBData() override;

    TIBDatabase *const IBDatabase;
    TIBTransaction *const IBTransaction;
    TIBSecurityService *const IBSecurity;
    TIBBackupService *const IBBackup;
    TIBRestoreService *const IBRestore;
    TIBValidationService *const IBValidation;
    TIBConfigService *const IBConfig;
    TIBSQL *const IBSQL;
    TIBDataSet *const IBDataSet;
    TIBSQLParser *const IBSQLParser;

    bool Quiet() const { return m_quiet; }
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    // "TCP", "NamedPipe" or "Named Pipe", "SPX" (exactly); anything else is
    // the local protocol.
    // The administrator password that the program presets: the login of the
    // module's backup component and the default of a new description.
    static QString PresetAdminPassword() { return QStringLiteral("fernquill"); }

    static TProtocol GetProtocol(const QString &protocol);
    // Puts `database` into `state` through a service connection of its own,
    // forcing every other attachment off at once (Online: back on line), and
    // reads the state back from the database's header: returns that header
    // once it shows the state asked for (OrStricter: or a stricter shutdown).
    // The server may accept a request and not carry it out (a full shutdown
    // asked of a database in single-user shutdown whose one place an
    // attachment holds), or refuse it for a moment (that place taken by an
    // attempt to attach): it is asked again until StateBoundMs have passed,
    // then this throws EIBError saying which state the database is in.
    // Other refusals are thrown as they come. The work runs beside the
    // interface thread, which stays live.
    enum class TStateMatch { Exactly, OrStricter };
    static TDatabaseHeader ForceDatabaseState(TShutdownState state, const QString &server,
                                              const QString &database, const QString &protocol,
                                              const QString &password,
                                              TStateMatch match = TStateMatch::Exactly);
    // Gives `database` the properties of `model` that a restore carries
    // over from its copy (forced writes, reserve space, sweep interval, page
    // buffers, read only), those that differ, read back in the same way.
    // Returns the header read back; throws as ForceDatabaseState.
    static TDatabaseHeader ApplyDatabaseProperties(const TDatabaseHeader &model,
                                                   const QString &server,
                                                   const QString &database,
                                                   const QString &protocol,
                                                   const QString &password);
    static constexpr int StateBoundMs = 10000;
    // Runs `work`, which asks the server of `server`; where it fails because
    // the server did not answer (a connection refused or lost, or a server
    // this run has given up on as silent), runs it again until it succeeds
    // or the silence bound has passed: a server that was frozen, or ended
    // and started again, may answer meanwhile, and what a run changed there
    // is to be put back then. Throws the last failure. Waits on the event
    // queue between attempts.
    static void WhenAnswering(const QString &server, const std::function<void()> &work);

    // Opens IBDatabase (committing an open transaction first) and leaves it
    // open for the caller. A refused connection is logged and, unless quiet,
    // shown as message 20; false.
    bool Connect(const QString &databaseName, const QString &user, const QString &password,
                 int dialect, const QString &charSet);
    // A connection probe on IBDatabase: connects and always disconnects
    // again. Throws EIBError when the connection is refused.
    void Login(const QString &databaseName, const QString &user, const QString &password,
               int dialect);
    // Login, with failures logged instead of thrown; no box. Gives up on an
    // unreachable host after ConnectTimeoutSeconds, as every attach does.
    bool TestConnection(const QString &databaseName, const QString &user, const QString &password,
                        int dialect);
    static constexpr int ConnectTimeoutSeconds = IBParams::DefaultConnectTimeout;
    // The same test on a connection of its own, so that it may run on any
    // thread beside whatever the module's components do; the reason of a
    // failure goes to `reason` instead of the log.
    static bool ProbeConnection(const QString &databaseName, const QString &user,
                                const QString &password, int dialect, QString *reason);

    // Attaches `service` to the server's service manager. Null gives false at
    // once; a refusal is logged and, unless quiet, shown as message 91.
    bool AttachService(TIBCustomService *service, const QString &server, const QString &protocol,
                       const QString &user, const QString &password);

    // A new script on the given connection and transaction, with `lines` as
    // its text when given. The caller owns it.
    TIBScript *CreateScript(TIBDatabase *database, TIBTransaction *transaction,
                            const QStringList *lines);

    // Creates the database `databaseName` (a connection text) and runs the
    // script file in it; asks before dropping a database that exists already
    // (quiet mode drops it without asking). True only when it was created
    // and filled.
    bool CreateDatabase(const QString &databaseName, const QString &password, int dialect,
                        int pageSize, const QString &charSet, const QString &scriptFile);

    // What the wait or report window says once Cancel has been pressed on
    // an operation `title` that the server cannot be told to stop, or that
    // has not stopped StopWaitMs after Cancel.
    static QString FinishingText(const QString &title);
    static constexpr int StopWaitMs = 2000;

    // Backup of `database` (its path as the server sees it) into `backupFile`
    // on the server, with the server's output in the report window. Cancel
    // stops the server's work and returns once it has stopped.
    bool Backup(const QString &server, const QString &database, const QString &protocol,
                const QString &user, const QString &password, const QString &backupFile,
                const TBackupOptions &options);
    // What a caller that took the copy itself, from the very database it
    // restores (the full sweep), tells a restore, and learns from it.
    struct TCopyTerms
    {
        // The old database's next transaction while the copy was taken (the
        // caller keeps it in full shutdown from the end of the copy): it is
        // replaced only when its header, in full shutdown right before the
        // swap, still says so, which proves that nothing was committed after
        // the copy. -1: not known.
        qint64 nextTransaction = -1;
        // The properties the new database gets (forced writes, reserve
        // space, sweep interval, page buffers, read only): the old
        // database's as they were before the caller changed its state.
        TDatabaseHeader model;
        // Out: whether the old database is still there, neither replaced nor
        // dropped, so that the caller may put back what it changed in it.
        bool oldDatabaseKept = true;
    };

    // Restore of `database` from `backupFile`. The copy is restored into a
    // new database beside the old one first; only when that restore is
    // complete (no error, the output's closing lines reached, the new
    // database opens on line) does it take the old one's place: by a rename
    // when this machine sees the server's file and may write its folder,
    // else by a second restore from the same copy. The old database is in
    // full shutdown (nobody may attach, SYSDBA included) from before the
    // server begins the new one until the swap, and it is swapped only when
    // its next transaction has not moved meanwhile; a failure before the
    // swap drops the new database and puts the old one back into the state
    // it had, when it is still the same database in the state this run set.
    // A run refuses at its start while another run of the program works on
    // the database (TStagedRestore::claim). A database that opens after the swap is judged by
    // what it is: when it is this run's, it is finished (on line, the
    // properties of the complete restore). The restored database keeps the
    // page size of its backup; `pageSize` is not applied.
    bool Restore(const QString &server, const QString &database, const QString &protocol,
                 const QString &user, const QString &password, const QString &backupFile,
                 const TRestoreOptions &options, int pageSize, TCopyTerms *terms = nullptr);

    // Validation; sets `errorsFound` (never clears it) when the server
    // reported problems, outside quiet mode.
    bool Validate(const QString &server, const QString &database, const QString &protocol,
                  const QString &password, bool &errorsFound);
    bool Repair(const QString &server, const QString &database, const QString &protocol,
                const QString &password);
    // The validation that judges a repair. True when it ran; `remaining`
    // then holds the server's lines that tell errors still there (with
    // their counts), empty when none remain.
    bool ValidateRepaired(const QString &server, const QString &database, const QString &protocol,
                          const QString &password, QStringList &remaining);
    // Of a validation's findings, the lines that tell errors: the server's
    // counts of errors above 0, and any line that is no count at all.
    // Counts of warnings and the summary's heading are left out.
    static QStringList RemainingErrors(const QStringList &findings);
    bool Sweep(const QString &server, const QString &database, const QString &protocol,
               const QString &password);

    // Exclusive mode, forcing every other attachment off at once. `state`
    // says who may attach afterwards: SYSDBA and the owner (Multi, the
    // maintenance state), one attachment of theirs (Single), or nobody
    // (Full; the server then closes the file). True when the database's
    // header says it is in that state or a stricter one afterwards, also
    // when it was already.
    bool Shutdown(const QString &server, const QString &database, const QString &protocol,
                  const QString &password, int dialect,
                  TShutdownState state = TShutdownState::Multi);
    // Back to multi-user mode; with `state` other than Online, back to that
    // milder shutdown state instead. True when the header says so.
    bool BringOnline(const QString &server, const QString &database, const QString &protocol,
                     const QString &password, TShutdownState state = TShutdownState::Online);

    // Server accounts, administered as SYSDBA with `adminPassword`; both
    // passwords may be plain or in the stored form. Null `user` gives false
    // at once. Each acts on the account named exactly user->UserName; a
    // deletion or modification of a name with small letters needs
    // `database`, the connection text of a database on that server (see
    // TSecurityDBThread), and is refused without one.
    bool AddUser(const QString &server, const QString &protocol, const QString &adminPassword,
                 TUserInfo *user, const QString &password);
    bool DeleteUser(const QString &server, const QString &protocol, const QString &adminPassword,
                    TUserInfo *user, const QString &database = QString());
    // Texts left empty (the password too) keep their values on the server.
    bool ModifyUser(const QString &server, const QString &protocol, const QString &adminPassword,
                    TUserInfo *user, const QString &password, const QString &database = QString());
    // Whether the last FindUser came back false because there is no such
    // account, rather than because the server could not be asked.
    bool AccountNotFound() const { return m_lastAccountResult == -3; }
    // Fills `user` from the account named exactly user->UserName. False
    // without a box when there is no such account.
    bool FindUser(const QString &server, const QString &protocol, const QString &adminPassword,
                  TUserInfo *user);
    // Reads every account into IBSecurity's user-info list, on this thread.
    // The password must be plain.
    bool GetUsers(const QString &server, const QString &protocol, const QString &password);

    // Whether the backup and restore drivers take their copy's name as a
    // file of this machine, which travels through the service connection
    // (the full sweep's own copy), instead of a file of the server.
    bool CopiesHere() const { return m_copiesHere; }
    void SetCopiesHere(bool here) { m_copiesHere = here; }
    // Whether the backup driver copies a database that its caller shut down
    // for administrators: a refusal as shut down (another administrator's
    // attempt at a moment of full shutdown) is asked again for a while.
    void SetCopyOfShutDatabase(bool shut) { m_copyOfShutDatabase = shut; }

    // What a failure or cancel of the following runs costs beyond the
    // operation itself (a previous copy that the server wrote over): the
    // error box and the report window say it below the server's reason.
    // Empty for nothing.
    const QString &FailureNote() const { return m_failureNote; }
    void SetFailureNote(const QString &note) { m_failureNote = note; }

    // How a restore's new database takes the old one's place: Auto renames
    // it when this machine can, SecondRestore always restores again (what a
    // server on another machine gets). For tests and measurements.
    enum class RestoreRoad { Auto, SecondRestore };
    void SetRestoreRoad(RestoreRoad road) { m_restoreRoad = road; }

    // While set, the failure boxes of the drivers are not shown: their texts
    // (the catalogue message and the reason below it) are appended to
    // `held`, in quiet mode too, for a caller that tells them itself once it
    // has put things back. Null shows them again.
    void HoldFailureBoxes(QStringList *held) { m_heldBoxes = held; }

Q_SIGNALS:
    // A chunk of server output has reached the report window.
    void WorkerOutput(int lines);
    // The server has accepted the request of a service operation.
    void WorkerStarted();

private:
    enum class ValidationKind { Validate, Repair, Sweep };
    enum class AccountKind { Add, Delete, Modify, Find };

    // Runs a worker whose output goes to the shared report window and
    // reports its outcome; returns its result. Without `pauseDelay` the
    // report shows and its Cancel stops the worker (backup, restore). With
    // it, the report runs hidden behind the wait window (shown after that
    // many milliseconds), whose Cancel stops the worker, and comes up only
    // when the server sent text (validation, repair, sweep). With
    // `deferred` the failure or cancel text is handed back there for the
    // caller to report once it has put things back (ReportOutcome).
    struct TRunOutcome
    {
        QString text;   // the catalogue's failure or cancel text; empty: none
        QString reason; // what the server said, for the box
    };
    int RunReported(TDBThread &worker, const QString &title, const QString &failure,
                    int pauseDelay, TRunOutcome *deferred = nullptr);
    // Adds the failure or cancel text to the report and shows it with its
    // reason in a box, unless quiet or empty.
    void ReportOutcome(const TRunOutcome &outcome);
    // Gives a service worker its database and the login to the server;
    // false when the password does not convert (see TakePasswords).
    bool PrepareServiceWorker(TDBThread &worker, const QString &server, const QString &database,
                              const QString &protocol, const QString &user, const QString &password,
                              const QString &failure) const;
    // One restore worker into `database`, which must end complete; the
    // outcome's text goes to `outcome` for the caller to report. With
    // `cancelDiscards` a Cancel pressed during the run ends it as
    // interrupted (0) even when the server finished it, since the caller then
    // drops what was restored. `waitNotice` is what a signal received while
    // the server restores is told. `reachedEnd` (optional) learns whether
    // the output reached the restore's closing lines. `onCreated` runs on
    // this thread once the server has created the new database from the
    // copy.
    struct TRestoreRun
    {
        bool cancelDiscards = false;
        QString waitNotice;
        bool *reachedEnd = nullptr;
        // Out, optional: the reason of a run that ended with -1 or -2.
        QString *errorText = nullptr;
        std::function<void(TDBThread &)> onCreated;
    };
    int RunRestore(const QString &server, const QString &database, const QString &protocol,
                   const QString &user, const QString &password, const QString &backupFile,
                   const TRestoreOptions &options, TRunOutcome *outcome, const TRestoreRun &run);
    // A failure found after the worker ended: logged with the reason, and
    // unless quiet shown in the report and a box.
    void ReportFailure(const QString &failure, const QString &reason);
    // What one restore has done to the old database, to put it back.
    struct TRestoreSwap;
    // The end of a restore that did not replace the database: the staged
    // database dropped, the old one returned to the state it had when this
    // run changed it; then the reason (logged, in the report) and the
    // outcome (report and box, with the reason below it, and the state the
    // database is left in when it could not be put back). False.
    bool GiveUpRestore(TStagedRestore &staged, const TRestoreSwap &swap, TRunOutcome outcome,
                       const QString &reason);
    // The end of a second restore that did not leave a complete database:
    // what it left at the target (`targetIsOurs`: a database this run
    // began) is made unwritable, the complete staged database is kept under
    // a name no clean-up removes, and both are named. False.
    bool KeepStagedRestore(TStagedRestore &staged, const TRestoreSwap &swap,
                           const QString &reason, bool targetIsOurs);
    bool RunValidation(ValidationKind kind, const QString &server, const QString &database,
                       const QString &protocol, const QString &password, bool *errorsFound,
                       QStringList *findings = nullptr);
    bool RunAccount(AccountKind kind, const QString &server, const QString &protocol,
                    const QString &adminPassword, TUserInfo *user, const QString &password,
                    const QString &database = QString());
    // Runs `set`, which hands passwords in the stored form to a worker. A
    // stored form that does not convert fails the driver: logged, `failure`
    // shown unless quiet, false.
    bool TakePasswords(const QString &failure, const std::function<void()> &set) const;
    // Shows a box unless quiet; returns the answer (IdNo when quiet).
    int ShowBox(const QString &text, unsigned flags) const;
    // Logs a worker's failure: the catalogue text and the reason.
    void LogFailure(const QString &message, const TDBThread &worker) const;
    bool m_quiet = false;
    int m_lastAccountResult = 0;
    RestoreRoad m_restoreRoad = RestoreRoad::Auto;
    bool m_copiesHere = false;
    QString m_failureNote;
    bool m_copyOfShutDatabase = false;
    QStringList *m_heldBoxes = nullptr;
};

// The single data module, or null before it exists.
extern TDBData *DBData;

// The shared wait and report windows: null until first needed, then kept
// until the application ends and reused by every operation.
extern TPrReportForm *PrReportForm;
extern TPauseForm *PauseForm;

// The shared windows, created on first use.
TPrReportForm *SharedPrReportForm();
TPauseForm *SharedPauseForm();
