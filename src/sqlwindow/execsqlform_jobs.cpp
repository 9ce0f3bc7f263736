// How the SQL window works on its connection: one job at a time on a worker
// thread, started and finished on the interface thread, which waits for it
// on the event queue; and what each job does on the worker.
#include "execsqlform.h"

#include "datasetmodel.h"

#include "common/messages.h"
#include "common/racecheck.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "db/failurereason.h"
#include "db/pauseform.h"
#include "dbclient/fbapi.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace {

// The record changes and locks that the other transactions of this
// connection (the window's one) hold, as the server counts them, with those
// of the connections %1 that the server made for it. Read in a transaction
// of its own: the monitoring tables keep one picture for the whole of a
// transaction that reads them.
const QString pendingWorkSQL =
    u"SELECT COALESCE(SUM(R.MON$RECORD_INSERTS + R.MON$RECORD_UPDATES + R.MON$RECORD_DELETES"
    " + R.MON$RECORD_LOCKS), 0)"
    " FROM MON$TRANSACTIONS T JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$STAT_ID"
    " WHERE (T.MON$ATTACHMENT_ID = CURRENT_CONNECTION"
    " AND T.MON$TRANSACTION_ID <> CURRENT_TRANSACTION)"
    " OR T.MON$ATTACHMENT_ID IN (%1)"_s;

// The connections to this database that the server made on its own behalf:
// EXECUTE STATEMENT ... ON EXTERNAL through the server itself (no client
// protocol) or through its network layer (the server's own process as the
// client). Such a connection stays open for as long as the one that made it,
// and its transaction ends with that one's.
const QString serverMadeConnectionsSQL =
    u"SELECT A.MON$ATTACHMENT_ID FROM MON$ATTACHMENTS A, MON$ATTACHMENTS ME"
    " WHERE ME.MON$ATTACHMENT_ID = CURRENT_CONNECTION"
    " AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND A.MON$SYSTEM_FLAG = 0"
    " AND (A.MON$REMOTE_PROTOCOL IS NULL OR A.MON$REMOTE_PID = ME.MON$SERVER_PID)"_s;

// The numbers that `sql` reads, in a read-only transaction of its own on
// `database`. Throws what the server says.
QList<qint64> readNumbers(TIBDatabase &database, const QString &sql)
{
    TIBTransaction look;
    look.SetDefaultAction(TIBTransaction::EndAction::Rollback);
    look.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    look.SetDefaultDatabase(&database);
    TIBSQL query;
    query.SetDatabase(&database);
    query.SetTransaction(&look);
    query.SetSQL(sql);
    QList<qint64> numbers;
    for (query.ExecQuery(); !query.Eof(); query.Next())
        numbers.append(query.Fields(0).AsString().toLongLong());
    query.Close();
    look.Commit();
    return numbers;
}

// The server's number of the connection, 0 when it does not answer: one
// small request that changes nothing.
qint64 attachmentOf(TIBDatabase &database)
{
    if (!database.Connected())
        return 0;
    const char item = isc_info_attachment_id;
    char buffer[32] = {};
    ISC_STATUS_ARRAY status{};
    const FbApi &fb = fbApi();
    fb.isc_database_info(status, database.Handle(), 1, &item, sizeof buffer, buffer);
    if (status[0] == 1 && status[1] != 0)
        return 0;
    if (buffer[0] != isc_info_attachment_id)
        return -1; // answered, without the number
    const auto *bytes = reinterpret_cast<const ISC_UCHAR *>(buffer);
    const short length = short(fb.isc_portable_integer(bytes + 1, 2));
    return fb.isc_portable_integer(bytes + 3, length);
}

bool answers(TIBDatabase &database)
{
    return attachmentOf(database) != 0;
}

// Stops the statements that a connection is running, from another
// connection: what the server does for this request it does at once, while
// a cancel sent on the connection itself waits behind the requests the
// client library has already queued there (the next rows of a cursor).
const QString stopStatementsSQL =
    u"DELETE FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = %1 AND MON$STATE = 1"_s;

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const EIBError *>(&error))
        return own->message();
    return ExceptionText(error);
}

} // namespace

// --- The interface thread ---

std::shared_ptr<TExecSQLForm::TJob> TExecSQLForm::NewJob(TJob::Kind kind) const
{
    auto job = std::make_shared<TJob>();
    job->kind = kind;
    job->database = m_database;
    job->transaction = m_transaction;
    job->dataSet = m_dataSet;
    job->generation = DataSource->Generation();
    job->workBefore = m_work;
    job->othersOwnConnections = m_othersOwnConnections;
    job->ownConnections = m_ownConnections;
    return job;
}

void TExecSQLForm::StartJob(const std::shared_ptr<TJob> &job)
{
    m_job = job;
    job->phase = Phase::Waiting; // until the worker has the connection
    const QStringList target = m_connectedTo.split(u'\n');
    if (target.size() >= 2)
        m_jobWatch = std::make_unique<ServerWatch::TWatch>(
            ServerWatch::serviceManagerOf(target.at(0)), u"SYSDBA"_s, target.at(1));
    const bool gridJob = job->kind == TJob::Kind::Fetch || job->kind == TJob::Kind::Blobs ||
                         job->kind == TJob::Kind::Copy || job->kind == TJob::Kind::Probe;
    if (!gridJob) {
        // The job may open or close the data set: the grid lets go of it.
        m_gridDetached = true;
        DataSource->SetDataSet(nullptr);
    }
    // The grid's own jobs leave the program alone unless they last.
    if (gridJob && !job->quiet)
        m_busyTimer->start(PauseDelay);
    else
        MarkBusy();

    QString message = Msg(65);
    switch (job->kind) {
    case TJob::Kind::Run:
        message = Msg(job->query ? 65 : 66);
        break;
    case TJob::Kind::Copy:
        message = u"Читаются значения для копирования"_s;
        break;
    case TJob::Kind::Probe:
        message = u"Проверяются несохраненные изменения"_s;
        break;
    case TJob::Kind::End:
        if (job->end == TJob::EndAction::Commit)
            message = u"Применяются изменения в базе данных"_s;
        else if (job->end == TJob::EndAction::Rollback)
            message = u"Отменяются изменения в базе данных"_s;
        else if (job->disconnect)
            message = u"Закрывается соединение с базой данных"_s;
        break;
    default:
        break;
    }
    TPauseForm *pause = SharedPauseForm();
    pause->ShowPause(message, PauseDelay);
    m_pauseCancel = connect(pause, &TPauseForm::cancelPressed, this, &TExecSQLForm::CancelRun);
    m_cancelTimer->start(CancelInterval);

    // The job, and the components as the interface left them, go to the
    // worker with its start, and come back with its end.
    RaceCheck::HandOver(job.get());
    m_thread.reset(QThread::create([this, job] {
        RaceCheck::TakeOver(job.get());
        Work(*job);
        RaceCheck::HandOver(job.get());
    }));
    m_thread->setObjectName(u"SQLWindowJob"_s);
    connect(m_thread.get(), &QThread::finished, this, &TExecSQLForm::FinishJob);
    m_thread->start();
}

void TExecSQLForm::MarkBusy()
{
    if (!m_job || m_busy)
        return;
    m_busy = true;
    SetActionsEnabled(false);
    if (!m_job->quiet) {
        m_busyTold = true;
        Q_EMIT RunStateChanged(true);
    }
}

void TExecSQLForm::FinishJob()
{
    if (!m_thread)
        return;
    m_thread->wait();
    m_thread.reset();
    if (m_job)
        RaceCheck::TakeOver(m_job.get());
    CompleteJob(m_job);
}

void TExecSQLForm::CompleteJob(std::shared_ptr<TJob> job)
{
    if (!job || job != m_job)
        return;
    bool abandoned = false;
    {
        const std::lock_guard lock(m_cancelLock);
        abandoned = job->abandoned;
    }
    m_job.reset();
    if (m_jobWatch) {
        // The server stopped answering and the connection was shut under
        // the job: whatever it was doing, also stopping at the user's
        // cancel, the connection is lost, and the box says why.
        const QString silence = ServerWatch::silence(m_jobWatch->key());
        if (!silence.isEmpty() && !abandoned &&
            (job->outcome == TJob::Outcome::Lost || job->outcome == TJob::Outcome::Failed ||
             job->outcome == TJob::Outcome::Cancelled)) {
            job->outcome = TJob::Outcome::Lost;
            job->error = silence;
            job->reason = silence;
            job->work = false;
        }
        m_jobWatch.reset();
    }
    m_cancelTimer->stop();
    m_busyTimer->stop();
    disconnect(m_pauseCancel);
    SharedPauseForm()->HidePause();

    // A worker given up on may still write its results: they are not read.
    if (!abandoned) {
        m_connected = job->connected;
        m_inTransaction = job->inTransaction;
        m_work = job->work;
        m_othersOwnConnections = job->othersOwnConnections;
        m_ownConnections = job->ownConnections;
        if (job->attachmentId > 0)
            m_attachmentId = job->attachmentId;
    }
    if (!m_connected) {
        m_connectedTo.clear();
        m_attachmentId = 0;
        m_othersOwnConnections.clear();
        m_ownConnections.clear();
    }
    if (m_gridDetached) {
        m_gridDetached = false;
        DataSource->SetDataSet(m_dataSet);
    } else if (job->kind == TJob::Kind::Fetch) {
        if (!abandoned && m_dataSet && job->generation == DataSource->Generation())
            m_dataSet->AppendRows(std::move(job->rows));
        DataSource->FetchDone(job->generation,
                              !abandoned && job->outcome != TJob::Outcome::Lost && job->more);
    } else if (job->kind == TJob::Kind::Blobs) {
        // Every cell taken gets a text; one not read shows what the value is.
        QStringList texts = abandoned ? QStringList() : job->texts;
        for (qsizetype i = texts.size(); i < job->cells.size(); ++i) {
            const auto &cell = job->cells.at(i);
            texts.append(m_dataSet && cell.first < m_dataSet->RecordCount()
                             ? m_dataSet->Field(cell.first, cell.second).AsString()
                             : QString());
        }
        DataSource->SetBlobTexts(job->generation, job->cells, texts);
    }
    if (m_busy) {
        m_busy = false;
        SetActionsEnabled(true);
        actExecute->setEnabled(m_dataSet != nullptr);
    }
    UpdateTransactionActions();
    if (m_busyTold) {
        m_busyTold = false;
        Q_EMIT RunStateChanged(false);
    }
    Q_EMIT JobEnded();

    if (!job->quiet && !job->superseded)
        TellOutcome(*job, abandoned);
    // Rows of a connection that is gone are let go with it.
    if (!abandoned && job->outcome == TJob::Outcome::Lost && m_connected && !m_job)
        EndOnWorker(TJob::EndAction::None, true);
    StartGridJob();
}

void TExecSQLForm::WaitForJob(const std::shared_ptr<TJob> &job)
{
    QEventLoop loop;
    connect(this, &TExecSQLForm::JobEnded, &loop, &QEventLoop::quit);
    while (m_job == job)
        loop.exec();
}

bool TExecSQLForm::SettleJob()
{
    if (!m_job)
        return true;
    if (m_job->kind == TJob::Kind::Run) {
        Platform::beep();
        return false;
    }
    // A job of the grid: what it was fetching is not wanted any more.
    const std::shared_ptr<TJob> job = m_job;
    job->superseded = true;
    ++m_settling;
    CancelRun();
    WaitForJob(job);
    --m_settling;
    return !m_job;
}

void TExecSQLForm::StartGridJob()
{
    if (m_job || m_settling > 0 || !m_dataSet || DataSource->DataSet() != m_dataSet ||
        !m_dataSet->Active())
        return;
    if (DataSource->FetchWanted()) {
        auto job = NewJob(TJob::Kind::Fetch);
        job->count = TDataSetModel::FetchBatch;
        StartJob(job);
    } else if (DataSource->BlobsWanted()) {
        auto job = NewJob(TJob::Kind::Blobs);
        job->cells = DataSource->TakeWantedBlobs();
        StartJob(job);
    }
}

void TExecSQLForm::CancelRun()
{
    const std::shared_ptr<TJob> job = m_job;
    if (!job)
        return;
    bool abandon = false;
    {
        const std::lock_guard lock(m_cancelLock);
        if (!job->cancelRequested)
            job->cancelSince = std::chrono::steady_clock::now();
        job->cancelRequested = true;
        if (job->phase == Phase::Waiting) {
            // Waiting for the connection or for the server to attach: no
            // statement to stop. The window stops waiting; the worker ends
            // on its own, without touching anything more.
            job->abandoned = true;
            abandon = true;
        }
    }
    if (abandon) {
        disconnect(m_thread.get(), &QThread::finished, this, &TExecSQLForm::FinishJob);
        QThread *orphan = m_thread.release();
        m_orphans.append(orphan);
        connect(orphan, &QThread::finished, this, [this, orphan] {
            m_orphans.removeAll(orphan);
            orphan->wait();
            orphan->deleteLater();
        });
        CompleteJob(job);
        return;
    }
    SendCancel();
}

bool TExecSQLForm::Stoppable(const TJob &job)
{
    // A cursor whose rows nobody wants is stopped without being asked; the
    // statements only when the user asked. Once the worker is past them,
    // nothing is stopped: it would hit what follows.
    return job.phase == Phase::Draining || (job.phase == Phase::Statements && job.cancelRequested);
}

void TExecSQLForm::SendCancel()
{
    bool stopOutside = false;
    {
        const std::lock_guard lock(m_cancelLock);
        if (!m_job || !m_job->database || !Stoppable(*m_job))
            return;
        ISC_STATUS_ARRAY status{};
        fbApi().fb_cancel_operation(status, m_job->database->Handle(), fb_cancel_raise);
        const auto since = std::max(m_job->phaseSince, m_job->cancelSince);
        stopOutside =
            std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(StopOutsideDelay);
    }
    if (stopOutside)
        StopFromOutside();
}

void TExecSQLForm::StopFromOutside()
{
    if (m_stopper || m_attachmentId <= 0 || m_connectedTo.isEmpty())
        return;
    const QStringList target = m_connectedTo.split(u'\n');
    if (target.size() < 3)
        return;
    const std::weak_ptr<TJob> wanted = m_job;
    const qint64 attachment = m_attachmentId;
    m_stopper = QThread::create([this, wanted, attachment, target] {
        try {
            TIBDatabase database;
            database.SetDatabaseName(target.at(0));
            database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + target.at(1),
                                u"lc_ctype="_s + target.at(2)});
            database.Open();
            TIBTransaction transaction;
            transaction.SetDefaultDatabase(&database);
            TIBSQL stop;
            stop.SetDatabase(&database);
            stop.SetTransaction(&transaction);
            stop.SetSQL(stopStatementsSQL.arg(attachment));
            stop.Prepare();
            {
                // The worker cannot leave the phase while this runs.
                const std::lock_guard hold(m_phaseHold);
                bool still = false;
                {
                    const std::lock_guard lock(m_cancelLock);
                    const std::shared_ptr<TJob> job = wanted.lock();
                    still = job && !job->abandoned && Stoppable(*job);
                }
                if (still)
                    stop.ExecQuery();
            }
            transaction.Commit();
        } catch (const std::exception &) {
            // Not reachable from outside: the cancel on the connection goes on.
        }
    });
    m_stopper->setObjectName(u"SQLWindowStop"_s);
    connect(m_stopper, &QThread::finished, this, [this] {
        m_stopper->wait();
        m_stopper->deleteLater();
        m_stopper = nullptr;
    });
    m_stopper->start();
}

std::shared_ptr<TExecSQLForm::TJob> TExecSQLForm::EndOnWorker(TJob::EndAction end, bool disconnect)
{
    auto job = NewJob(TJob::Kind::End);
    job->end = end;
    job->disconnect = disconnect;
    job->quiet = true;
    StartJob(job);
    WaitForJob(job);
    return job;
}

// --- The worker ---

bool TExecSQLForm::EnterPhase(TJob &job, Phase phase)
{
    // Not while a statement of the phase left is being stopped from outside:
    // the stop must not reach what follows.
    const std::lock_guard hold(m_phaseHold);
    const std::lock_guard lock(m_cancelLock);
    if (job.abandoned)
        return false;
    job.phase = phase;
    job.phaseSince = std::chrono::steady_clock::now();
    // What the user asked before the statements were done counts; a cancel
    // asked later finds them done, and is not sent.
    if (phase == Phase::Quiet)
        job.cancelled = job.cancelRequested;
    return true;
}

bool TExecSQLForm::AcquireConnection(TJob &job)
{
    // Another job given up on may still hold it, waiting for the server.
    while (!m_connectionLock.try_lock_for(std::chrono::milliseconds(20))) {
        const std::lock_guard lock(m_cancelLock);
        if (job.abandoned)
            return false;
    }
    const std::lock_guard lock(m_cancelLock);
    if (job.abandoned) {
        m_connectionLock.unlock();
        return false;
    }
    return true;
}

void TExecSQLForm::Work(TJob &job)
{
    if (!job.database || !job.transaction || !job.dataSet || !AcquireConnection(job))
        return;
    const std::unique_lock connection(m_connectionLock, std::adopt_lock);
    try {
        switch (job.kind) {
        case TJob::Kind::Run:
            RunWork(job);
            break;
        case TJob::Kind::Fetch:
            FetchWork(job);
            break;
        case TJob::Kind::Blobs:
            BlobsWork(job);
            break;
        case TJob::Kind::Copy:
            CopyWork(job);
            break;
        case TJob::Kind::End:
            EndWork(job);
            break;
        case TJob::Kind::Probe:
            ProbeJobWork(job);
            break;
        }
    } catch (const std::exception &error) {
        // Nothing may escape a thread.
        job.outcome = TJob::Outcome::Failed;
        job.error = errorText(error);
        job.reason = FailureReason(error);
    }
    EnterPhase(job, Phase::Quiet);
    job.connected = job.database->Connected();
    job.inTransaction = job.connected && job.transaction->InTransaction();
    if (!job.inTransaction)
        job.work = false;
}

void TExecSQLForm::RunWork(TJob &job)
{
    TIBDatabase &database = *job.database;
    if (database.Connected()) {
        // The rows of the last run go. A cursor whose next rows the server
        // is still making would hold the connection until they are made: it
        // is stopped instead.
        if (!EnterPhase(job, Phase::Draining))
            return;
        CloseCursor(job);
        if (!EnterPhase(job, Phase::Waiting))
            return;
        // A connection that the server or the network dropped while the
        // window was idle: nothing of this run has reached the server yet.
        job.attachmentId = attachmentOf(database);
        if (job.attachmentId == 0) {
            database.Close();
            if (job.workBefore) {
                job.outcome = TJob::Outcome::Lost;
                job.lostBefore = true;
                return;
            }
        }
    } else if (job.workBefore) {
        // Closed by a job given up on, which found it lost.
        job.outcome = TJob::Outcome::Lost;
        job.lostBefore = true;
        return;
    }
    if (!database.Connected()) {
        try {
            database.SetDatabaseName(job.databaseName);
            database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + job.password,
                                u"lc_ctype="_s + job.charset});
            database.SetSQLDialect(job.dialect);
            database.Open();
            job.attachmentId = attachmentOf(database);
        } catch (const EIBError &e) {
            job.outcome = TJob::Outcome::ConnectFailed;
            job.error = e.message();
            job.reason = FailureReason(e);
            return;
        }
        if (!EnterPhase(job, Phase::Statements)) {
            // Given up on while connecting: the connection is not wanted.
            database.Close();
            return;
        }
    } else if (!EnterPhase(job, Phase::Statements)) {
        return;
    }
    if (job.cancelRequested) {
        // Asked while the last rows were let go: nothing runs.
        EnterPhase(job, Phase::Quiet);
        job.outcome = TJob::Outcome::Cancelled;
        job.work = job.workBefore;
        return;
    }
    if (!job.transaction->InTransaction()) {
        // A transaction begins: the server's own connections that exist
        // now are others', unless this connection made them before.
        try {
            job.othersOwnConnections.clear();
            for (const qint64 id : readNumbers(database, serverMadeConnectionsSQL)) {
                if (!job.ownConnections.contains(id))
                    job.othersOwnConnections.append(id);
            }
        } catch (const std::exception &) {
            // Not readable: every such connection found later counts as
            // this one's, which asks at worst once too often.
        }
    }

    long code = 0;
    bool failed = false;
    bool ddlDone = false;
    try {
        if (job.query) {
            // The whole text is one statement; the grid shows its rows.
            job.dataSet->SetSelectSQL(job.text);
            job.dataSet->Open();
            ddlDone = job.dataSet->StatementType() == TIBSQL::DDL;
        } else {
            TIBScript script;
            script.SetDatabase(job.database);
            script.SetTransaction(job.transaction);
            script.SetScript(job.text);
            script.SetCancelFlag(&job.cancelRequested);
            script.ExecuteScript();
        }
    } catch (const EIBScriptError &e) {
        failed = true;
        job.error = e.reason();
        job.parseError = e.isParseError();
        job.line = e.lineNumber();
        job.statement = e.statement();
        code = e.ibErrorCode();
    } catch (const EIBInterBaseError &e) {
        failed = true;
        job.error = e.message();
        code = e.ibErrorCode();
    } catch (const std::exception &e) {
        failed = true;
        job.error = errorText(e);
    }
    if (!failed && job.query && job.dataSet->CanFetchMore()) {
        // The server sends the first rows in one stream, and the
        // connection answers nothing else until the stream has ended. It
        // is waited for here, where a cancel still stops it, so that the
        // count of the run's work below finds the connection free.
        answers(database);
    }
    EnterPhase(job, Phase::Quiet);

    if (failed) {
        job.outcome = TJob::Outcome::Failed;
        if (job.cancelled || code == isc_cancelled) {
            job.outcome = TJob::Outcome::Cancelled;
        } else if (!answers(database)) {
            // Lost while the run was going: what reached the server is not
            // known, so nothing is sent again.
            database.Close();
            job.outcome = TJob::Outcome::Lost;
            return;
        }
    } else if (job.cancelled) {
        // The rows that came before the stop stay; no more are fetched.
        job.outcome = TJob::Outcome::Cancelled;
        if (job.query)
            StopCursor(job);
    }
    if (database.Connected() && job.transaction->InTransaction())
        job.work = job.workBefore || ddlDone || ProbeWork(job);
}

void TExecSQLForm::FetchWork(TJob &job)
{
    if (!EnterPhase(job, Phase::Statements))
        return;
    long code = 0;
    bool failed = false;
    try {
        job.dataSet->FetchRows(job.count, job.rows);
    } catch (const EIBInterBaseError &e) {
        failed = true;
        job.error = e.message();
        code = e.ibErrorCode();
    } catch (const std::exception &e) {
        failed = true;
        job.error = errorText(e);
    }
    EnterPhase(job, Phase::Quiet);
    if (failed) {
        job.outcome = TJob::Outcome::Failed;
        if (job.cancelled || code == isc_cancelled) {
            job.outcome = TJob::Outcome::Cancelled;
            StopCursor(job);
        } else if (!answers(*job.database)) {
            job.outcome = TJob::Outcome::Lost; // closed once the grid has let go
        }
    } else if (job.cancelled) {
        job.outcome = TJob::Outcome::Cancelled;
        StopCursor(job);
    }
    job.more = job.dataSet->CanFetchMore();
    // No probe while rows may still come: the client library may already be
    // asking the server for the next ones, and any other request would wait
    // until they are made. What the run's first rows locked or changed was
    // counted after the run; what the later ones did (a selectable
    // procedure that writes) is counted once the cursor has given its last
    // row, and in any case before anything drops the transaction.
    job.work = job.workBefore && job.outcome != TJob::Outcome::Lost;
    if (!job.work && !job.more && job.outcome == TJob::Outcome::Done &&
        job.database->Connected() && job.transaction->InTransaction())
        job.work = ProbeWork(job);
}

void TExecSQLForm::BlobsWork(TJob &job)
{
    if (!EnterPhase(job, Phase::Statements))
        return;
    // A value that cannot be read shows what it is.
    for (const auto &cell : std::as_const(job.cells)) {
        if (job.cancelRequested)
            break;
        job.texts.append(job.dataSet->DisplayText(cell.first, cell.second));
    }
    EnterPhase(job, Phase::Quiet);
    if (job.cancelled)
        job.outcome = TJob::Outcome::Cancelled;
    job.work = job.workBefore;
}

void TExecSQLForm::CopyWork(TJob &job)
{
    if (!EnterPhase(job, Phase::Statements))
        return;
    try {
        const auto &cell = job.cells.at(0);
        job.texts = {job.dataSet->FullText(cell.first, cell.second, job.maxLength, &job.complete)};
    } catch (const std::exception &e) {
        job.outcome = TJob::Outcome::Failed;
        job.error = errorText(e);
    }
    EnterPhase(job, Phase::Quiet);
    if (job.cancelled)
        job.outcome = TJob::Outcome::Cancelled;
    job.work = job.workBefore;
}

void TExecSQLForm::EndWork(TJob &job)
{
    TIBDatabase &database = *job.database;
    job.work = job.workBefore;
    if (!database.Connected())
        return;
    if (!EnterPhase(job, Phase::Draining))
        return;
    CloseCursor(job);
    EnterPhase(job, Phase::Quiet);
    if (job.end != TJob::EndAction::None && job.transaction->InTransaction()) {
        try {
            if (job.end == TJob::EndAction::Commit)
                job.transaction->Commit();
            else
                job.transaction->Rollback();
            job.work = false;
        } catch (const std::exception &e) {
            job.outcome = TJob::Outcome::Failed;
            job.error = errorText(e);
            job.reason = FailureReason(e);
            if (!answers(database)) {
                database.Close();
                job.outcome = TJob::Outcome::Lost;
            }
            return;
        }
    }
    if (job.disconnect)
        database.Close(); // what is left is rolled back: nothing by now
}

void TExecSQLForm::CloseCursor(TJob &job)
{
    // The client library may have asked for the next rows already, and the
    // server makes them whatever became of the last request; the library
    // sends the cursor's end only with the next request, which waits for
    // them. That request is made here, where the rows are stopped.
    job.dataSet->Close();
    answers(*job.database);
}

void TExecSQLForm::StopCursor(TJob &job)
{
    EnterPhase(job, Phase::Draining);
    job.dataSet->StopFetching(); // the rows fetched stay
    answers(*job.database);
    EnterPhase(job, Phase::Quiet);
}

bool TExecSQLForm::ProbeWork(TJob &job)
{
    try {
        // A connection of the server's own that came since the transaction
        // began is this one's: nobody else's run made it meanwhile as far as
        // can be told, and taking another's for ours only asks once more.
        for (const qint64 id : readNumbers(*job.database, serverMadeConnectionsSQL)) {
            if (!job.othersOwnConnections.contains(id) && !job.ownConnections.contains(id))
                job.ownConnections.append(id);
        }
        QStringList own;
        for (const qint64 id : std::as_const(job.ownConnections))
            own.append(QString::number(id));
        if (own.isEmpty())
            own.append(u"-1"_s);
        const QList<qint64> counted =
            readNumbers(*job.database, pendingWorkSQL.arg(own.join(u',')));
        return !counted.isEmpty() && counted.constFirst() > 0;
    } catch (const std::exception &) {
        // Not readable: the safe answer is that something waits.
        return true;
    }
}

void TExecSQLForm::ProbeJobWork(TJob &job)
{
    job.work = job.workBefore;
    if (job.workBefore || !job.database->Connected() || !job.transaction->InTransaction())
        return;
    // Rows of the grid's cursor that the server is still making come first:
    // the question waits for them, or is given up on.
    if (!EnterPhase(job, Phase::Waiting))
        return;
    job.work = ProbeWork(job);
    EnterPhase(job, Phase::Quiet);
}
