// What the SQL window's actions do: load and save a text, run it on a worker,
// apply or discard what it changed, and check a script's syntax.
#include "execsqlform.h"

#include "datasetmodel.h"

#include "common/convert.h"
#include "common/messages.h"
#include "common/scriptfile.h"
#include "common/systemerror.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/failurereason.h"
#include "db/pauseform.h"
#include "db/prreportform.h"
#include "dbclient/fbapi.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibsqlparser.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>
#include <new>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// A file's text as editor text: any line break becomes "\n", and the break
// that ends the last line ends nothing in the editor.
QString editorText(QString text)
{
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The editor's lines as a file holds them: each one ended by a line break.
QByteArray fileBytes(const QString &text)
{
    return text.isEmpty() ? QByteArray() : (text + u'\n').toUtf8();
}

// A failing statement as a box can show it: a procedure body may run to
// hundreds of lines, and the box would not fit on the screen.
QString boxStatement(const QString &statement)
{
    constexpr int maxLines = 12;
    constexpr int maxLength = 600;
    QString text = statement;
    const QStringList lines = text.split(u'\n');
    if (lines.size() > maxLines)
        text = lines.mid(0, maxLines).join(u'\n') + u"\n…"_s;
    if (text.size() > maxLength)
        text = text.left(maxLength) + u'…';
    return text;
}

} // namespace

int TExecSQLForm::ShowBox(const QString &text, unsigned flags) const
{
    return Platform::messageBox(text, windowTitle(), flags);
}

void TExecSQLForm::RunGuarded(void (TExecSQLForm::*handler)())
{
    QString text;
    try {
        (this->*handler)();
        return;
    } catch (const std::bad_alloc &) {
        text = Msg(102);
    } catch (const EIBError &e) {
        text = e.message();
    } catch (const EConvertError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    }
    logLine(text);
    ShowBox(text, Platform::MbIconError);
}

QString TExecSQLForm::AskFileName(Platform::FileDialog &dialog)
{
    // Only the folder carries over: the last file's name is not proposed again.
    dialog.FileName.clear();
    return dialog.Execute(window()) ? dialog.FileName : QString();
}

void TExecSQLForm::actLoadExecute()
{
    const QString fileName = AskFileName(OpenDialog);
    QPlainTextEdit *memo = ActiveMemo();
    if (fileName.isEmpty() || !memo)
        return;
    // Read as every script file is: a device, an oversized file or one in
    // mixed encodings is refused, and the editor keeps its text.
    QString error;
    const std::optional<QString> text = ReadScriptFile(fileName, &error);
    if (!text) {
        logLine(error);
        ShowBox(WithReason(Msg(4), error), Platform::MbIconError);
        return;
    }
    memo->setPlainText(editorText(*text));
    // A loaded text is a new one: its first run goes into the history.
    HistoryOf(memo)->modified = true;
}

void TExecSQLForm::actSaveExecute()
{
    const QString fileName = AskFileName(SaveDialog);
    QPlainTextEdit *memo = ActiveMemo();
    if (fileName.isEmpty() || !memo)
        return;
    // Written beside the old file and put in its place only when complete, so
    // a failed save never leaves a file cut short.
    QSaveFile file(fileName);
    const QByteArray bytes = fileBytes(memo->toPlainText());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        logLine(u"Не могу записать \"%1\": %2"_s.arg(fileName, FileErrorText(file)));
        ShowBox(Msg(6), Platform::MbIconError);
    }
}

namespace {

// The record changes that a transaction has made so far, as the server
// counts them. Read in a transaction of its own: the monitoring tables keep
// one picture for the whole of a transaction that reads them.
const QString pendingChangesSQL =
    u"SELECT COALESCE(R.MON$RECORD_INSERTS + R.MON$RECORD_UPDATES + R.MON$RECORD_DELETES, 0)"
    " FROM MON$TRANSACTIONS T JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$STAT_ID"
    " WHERE T.MON$TRANSACTION_ID = %1"_s;

// The failures after which the connection is gone.
bool connectionLost(long code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
        return true;
    default:
        return false;
    }
}

} // namespace

void TExecSQLForm::actExecuteExecute()
{
    QPlainTextEdit *memo = ActiveMemo();
    if (m_running || !memo || !m_dataSet || !m_database || !m_transaction || !ConfigData)
        return;
    const TDBInfo *info = ConfigData->GetDBInfo(ConfigData->ActiveDB);
    if (!info)
        return;

    auto run = std::make_unique<TRun>();
    run->query = memo == memQuery;
    run->text = memo->toPlainText();
    run->databaseName = info->GetDatabaseName();
    run->password = info->GetPassword();
    run->charset = info->CharSet;
    run->dialect = info->Dialect;
    const QString target =
        QStringList{run->databaseName, run->password, run->charset, QString::number(run->dialect)}
            .join(u'\n');
    if (m_database->Connected() && target != m_connectedTo) {
        // The description changed since the connection was made: the pending
        // changes belong to the old one.
        if (!CloseDatabase())
            return;
    }
    run->connect = !m_database->Connected();
    if (run->connect)
        m_connectedTo = target;
    run->workBefore = m_work;
    m_run = std::move(run);
    StartRun();
}

void TExecSQLForm::StartRun()
{
    const bool query = m_run->query;
    m_running = true;
    m_cancelled = false;
    m_settled = false;
    SetActionsEnabled(false);
    // The grid lets go of the data set while the worker uses it.
    DataSource->SetDataSet(nullptr);
    TPauseForm *pause = SharedPauseForm();
    pause->ShowPause(Msg(query ? 65 : 66), PauseDelay);
    connect(pause, &TPauseForm::cancelPressed, this, &TExecSQLForm::CancelRun,
            Qt::UniqueConnection);
    m_thread.reset(QThread::create([this, run = m_run.get()] { PerformRun(*run); }));
    m_thread->setObjectName(u"SQLRun"_s);
    connect(m_thread.get(), &QThread::finished, this, &TExecSQLForm::FinishRun);
    m_thread->start();
    Q_EMIT RunStateChanged(true);
}

// On the worker: nothing here touches a widget.
void TExecSQLForm::PerformRun(TRun &run)
{
    const auto open = [this, &run] {
        m_database->SetDatabaseName(run.databaseName);
        m_database->SetParams(
            {u"user_name=SYSDBA"_s, u"password="_s + run.password, u"lc_ctype="_s + run.charset});
        m_database->SetSQLDialect(run.dialect);
        m_database->Open();
    };
    if (run.connect) {
        try {
            open();
        } catch (const EIBError &e) {
            run.outcome = TRun::Outcome::ConnectFailed;
            run.error = e.message();
            run.reason = FailureReason(e);
            return;
        }
    }
    if (m_cancelled) {
        run.outcome = TRun::Outcome::Cancelled;
        run.work = run.workBefore;
        return;
    }

    for (int attempt = 0;; ++attempt) {
        long code = 0;
        run.outcome = TRun::Outcome::Done;
        try {
            if (run.query) {
                // The whole text is one statement; the grid shows its rows.
                m_dataSet->SetSelectSQL(run.text);
                m_dataSet->Open();
            } else {
                TIBScript script;
                script.SetDatabase(m_database);
                script.SetTransaction(m_transaction);
                script.SetScript(run.text);
                script.SetCancelFlag(&m_cancelled);
                script.ExecuteScript();
            }
        } catch (const EIBScriptError &e) {
            run.outcome = TRun::Outcome::Failed;
            run.error = e.reason();
            run.parseError = e.isParseError();
            run.line = e.lineNumber();
            run.statement = e.statement();
            code = e.ibErrorCode();
        } catch (const EIBInterBaseError &e) {
            run.outcome = TRun::Outcome::Failed;
            run.error = e.message();
            code = e.ibErrorCode();
        } catch (const EIBError &e) {
            run.outcome = TRun::Outcome::Failed;
            run.error = e.message();
        } catch (const std::exception &e) {
            run.outcome = TRun::Outcome::Failed;
            run.error = QString::fromUtf8(e.what());
        }
        if (run.outcome == TRun::Outcome::Failed && (code == isc_cancelled || m_cancelled))
            run.outcome = TRun::Outcome::Cancelled;
        if (run.outcome != TRun::Outcome::Failed || !connectionLost(code))
            break;
        // The server or the network dropped the connection.
        m_database->Close();
        if (run.workBefore) {
            run.outcome = TRun::Outcome::Lost;
            return;
        }
        if (attempt > 0)
            return;
        // Nothing was pending: connect again, once, and run the text again.
        try {
            open();
        } catch (const EIBError &) {
            return;
        }
    }

    // What the transaction holds now, as the server sees it; a late cancel
    // must not stop this.
    m_settled = true;
    run.work = false;
    if (!m_database->Connected() || !m_transaction->InTransaction())
        return;
    if (run.query && run.outcome == TRun::Outcome::Done &&
        m_dataSet->StatementType() == TIBSQL::DDL)
        run.work = true;
    try {
        TIBSQL probe;
        probe.SetDatabase(m_database);
        probe.SetTransaction(m_transaction);
        probe.SetSQL(u"SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"_s);
        probe.ExecQuery();
        const QString id = probe.Fields(0).AsString();
        probe.Close();
        TIBTransaction look;
        look.SetDefaultAction(TIBTransaction::EndAction::Rollback);
        look.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
        look.SetDefaultDatabase(m_database);
        probe.SetTransaction(&look);
        probe.SetSQL(pendingChangesSQL.arg(id));
        probe.ExecQuery();
        if (!probe.Eof() && probe.Fields(0).AsString().toLongLong() > 0)
            run.work = true;
        probe.Close();
        look.Commit();
    } catch (const EIBError &) {
        // Not readable: the safe answer is that something waits.
        run.work = true;
    }
    if (run.workBefore)
        run.work = run.work || run.outcome != TRun::Outcome::Done;
}

void TExecSQLForm::FinishRun()
{
    if (!m_thread)
        return;
    m_thread->wait();
    m_thread.reset();
    if (m_cancelTimer)
        m_cancelTimer->stop();
    const std::unique_ptr<TRun> run = std::move(m_run);
    m_running = false;
    m_work = run->work;
    SharedPauseForm()->HidePause();
    DataSource->SetDataSet(m_dataSet);
    SetActionsEnabled(true);
    UpdateTransactionActions();
    if (!m_database->Connected())
        m_connectedTo.clear();
    Q_EMIT RunStateChanged(false);
    if (m_discarding)
        return;

    THistory &history = run->query ? m_query : m_script;
    const int failure = run->query ? 63 : 64;
    switch (run->outcome) {
    case TRun::Outcome::Done:
        if (history.modified)
            PushHistory(history);
        history.modified = false;
        ShowBox(Msg(run->query ? 67 : 68), Platform::MbIconInformation);
        break;
    case TRun::Outcome::ConnectFailed:
        m_connectedTo.clear();
        logLine(run->error);
        ShowBox(WithReason(Msg(20), run->reason), Platform::MbIconError);
        break;
    case TRun::Outcome::Cancelled: {
        const QString text = FormatMsg(101, run->query ? u"SQL запрос"_s : u"SQL сценарий"_s);
        logLine(text);
        ShowBox(text, Platform::MbIconWarning);
        break;
    }
    case TRun::Outcome::Lost:
        logLine(run->error);
        ShowBox(Msg(failure) + u"\n\n"_s + run->error + u"\n\n"_s +
                    u"Соединение с базой данных потеряно: изменения, ожидавшие применения,"
                    " утрачены."_s,
                Platform::MbIconError);
        break;
    case TRun::Outcome::Failed:
        logLine(run->error);
        if (run->parseError) {
            // A text that does not parse: nothing of it ran.
            ShowBox(FormatMsg(62, run->line, boxStatement(run->statement)) + u"\n\n"_s + run->error,
                    Platform::MbIconError);
        } else if (!run->query && run->line > 0) {
            ShowBox(Msg(64) + u"\n\n"_s + u"Строка: "_s + QString::number(run->line) + u"\n"_s +
                        boxStatement(run->statement) + u"\n\n"_s + run->error,
                    Platform::MbIconError);
        } else {
            ShowBox(Msg(failure) + u"\n\n"_s + run->error, Platform::MbIconError);
        }
        break;
    }
}

void TExecSQLForm::CancelRun()
{
    if (!m_running || !m_database)
        return;
    m_cancelled = true;
    // Stops the statement that runs on the connection right now; the
    // transaction stays usable. A request asked between two statements, or
    // while connecting, finds nothing to stop: it is asked again until the
    // run has ended.
    if (m_database->Connected() && !m_settled) {
        ISC_STATUS_ARRAY status{};
        fbApi().fb_cancel_operation(status, m_database->Handle(), fb_cancel_raise);
    }
    if (!m_cancelTimer) {
        m_cancelTimer = new QTimer(this);
        m_cancelTimer->setInterval(200);
        connect(m_cancelTimer, &QTimer::timeout, this, &TExecSQLForm::CancelRun);
    }
    m_cancelTimer->start();
}

bool TExecSQLForm::CloseDatabase()
{
    if (m_running) {
        Platform::beep();
        return false;
    }
    if (m_work && m_transaction && m_transaction->InTransaction()) {
        const int answer = ShowBox(Msg(86), Platform::MbYesNoCancel | Platform::MbIconQuestion);
        if (answer != Platform::IdYes && answer != Platform::IdNo)
            return false;
        try {
            if (answer == Platform::IdYes)
                m_transaction->Commit();
            else
                m_transaction->Rollback();
        } catch (const EIBError &e) {
            // Still there: neither applied nor lost.
            logLine(e.message());
            ShowBox(e.message(), Platform::MbIconError);
            return false;
        }
    }
    Disconnect(); // rolls back what is left: no changes by now
    return true;
}

void TExecSQLForm::DiscardWork()
{
    if (m_thread) {
        const QScopedValueRollback<bool> quiet(m_discarding, true);
        CancelRun();
        FinishRun();
    }
    if (m_transaction && m_transaction->InTransaction()) {
        try {
            m_transaction->Rollback();
        } catch (const EIBError &e) {
            logLine(e.message());
        }
    }
    Disconnect();
}

void TExecSQLForm::Disconnect()
{
    if (m_dataSet)
        m_dataSet->Close();
    if (m_database)
        m_database->Close();
    m_connectedTo.clear();
    m_work = false;
    UpdateTransactionActions();
}

void TExecSQLForm::actCommitExecute()
{
    EndTransaction(true);
}

void TExecSQLForm::actRollbackExecute()
{
    EndTransaction(false);
}

void TExecSQLForm::EndTransaction(bool commit)
{
    if (m_running || !m_transaction || !m_transaction->InTransaction())
        return;
    if (ShowBox(Msg(commit ? 86 : 87), Platform::MbYesNo | Platform::MbIconQuestion) !=
        Platform::IdYes)
        return;
    try {
        if (commit)
            m_transaction->Commit();
        else
            m_transaction->Rollback();
    } catch (const EIBError &e) {
        // The changes are still there to be applied or discarded.
        logLine(e.message());
        ShowBox(e.message(), Platform::MbIconError);
        return;
    }
    m_work = false;
    ShowBox(Msg(commit ? 26 : 27), Platform::MbIconInformation);
    UpdateTransactionActions();
}

void TExecSQLForm::DataSourceFetchFailed(const QString &message)
{
    logLine(message);
    ShowBox(Msg(63) + u"\n\n"_s + message, Platform::MbIconError);
}

void TExecSQLForm::actCheckExecute()
{
    QPlainTextEdit *memo = ActiveMemo();
    if (!memo)
        return;
    IBSQLParser->SetScript(memo->toPlainText());
    // The check has no title of its own.
    m_reportForm->BeginReportNoCancel(QString());
    IBSQLParser->Parse();
    m_reportForm->SetRunning(false);
}

void TExecSQLForm::IBSQLParserError(const QString &error, const QString &sql, int lineNumber)
{
    m_reportForm->AddLines({u"Строка: "_s + QString::number(lineNumber), u"Ошибка: "_s + error,
                            u"Фрагмент SQL:"_s, sql, QString()});
}
