// What the SQL window's actions do: load and save a text, run it, apply or
// discard what it changed, and check a script's syntax; and how the end of a
// job is told.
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
#include "db/prreportform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"
#include "dbclient/ibsqlparser.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSaveFile>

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
    QPlainTextEdit *memo = ActiveMemo();
    if (!memo)
        return;
    QString fileName;
    for (;;) {
        fileName = AskFileName(SaveDialog);
        if (fileName.isEmpty())
            return;
        // A new file is made only when the user says so; No chooses again.
        if (QFileInfo::exists(fileName) ||
            ShowBox(u"Файл \"%1\" не существует.\nСоздать его?"_s.arg(
                        QDir::toNativeSeparators(fileName)),
                    Platform::MbYesNo | Platform::MbIconQuestion) == Platform::IdYes)
            break;
    }
    // Written beside the old file and put in its place only when complete, so
    // a failed save never leaves a file cut short.
    QSaveFile file(fileName);
    const QByteArray bytes = fileBytes(memo->toPlainText());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = FileErrorText(file);
        logLine(u"Не могу записать \"%1\": %2"_s.arg(fileName, reason));
        ShowBox(WithReason(Msg(6), reason), Platform::MbIconError);
    }
}

namespace {

// How a lost connection is told below the failure, by what it took.
const QString lostBeforeRun =
    u"Соединение с базой данных было потеряно: изменения, ожидавшие применения, утрачены."
    " Текст не выполнялся."_s;
const QString lostDuringRun =
    u"Соединение с базой данных потеряно во время выполнения: всё, что не было применено,"
    " утрачено. Повторно текст не выполнялся."_s;
const QString lostWork =
    u"Соединение с базой данных потеряно: изменения, ожидавшие применения, утрачены."_s;
const QString lostDuringCommit =
    u"Соединение с базой данных потеряно во время применения: успел ли сервер применить"
    " изменения, неизвестно."_s;

QString operationTitle(bool query)
{
    return query ? u"SQL запрос"_s : u"SQL сценарий"_s;
}

} // namespace

void TExecSQLForm::actExecuteExecute()
{
    QPlainTextEdit *memo = ActiveMemo();
    if (!memo || !m_dataSet || !m_database || !m_transaction || !ConfigData)
        return;
    const TDBInfo *info = ConfigData->GetDBInfo(ConfigData->ActiveDB);
    if (!info || !SettleJob())
        return;

    auto job = NewJob(TJob::Kind::Run);
    job->query = memo == memQuery;
    job->text = memo->toPlainText();
    job->databaseName = info->GetDatabaseName();
    job->password = info->GetPassword();
    job->charset = info->CharSet;
    job->dialect = info->Dialect;
    const QString target =
        QStringList{job->databaseName, job->password, job->charset, QString::number(job->dialect)}
            .join(u'\n');
    if (m_connected && target != m_connectedTo) {
        // The description changed since the connection was made: the pending
        // work belongs to the old one.
        if (!CloseDatabase())
            return;
        job->workBefore = m_work;
    }
    if (!m_connected)
        m_connectedTo = target;
    StartJob(job);
}

void TExecSQLForm::TellOutcome(const TJob &job, bool abandoned)
{
    const bool query = job.kind != TJob::Kind::Run || job.query;
    const TJob::Outcome outcome = abandoned ? TJob::Outcome::Cancelled : job.outcome;
    if (outcome == TJob::Outcome::Cancelled) {
        if (job.kind == TJob::Kind::End)
            return; // told by whoever asked
        const QString text = FormatMsg(
            101, job.kind == TJob::Kind::Copy ? u"Копирование значений"_s : operationTitle(query));
        logLine(text);
        ShowBox(text, Platform::MbIconWarning);
        return;
    }
    const int failure = query ? 63 : 64;
    switch (job.kind) {
    case TJob::Kind::Run:
        break;
    case TJob::Kind::Fetch:
        if (outcome == TJob::Outcome::Failed) {
            logLine(job.error);
            ShowBox(Msg(63) + u"\n\n"_s + job.error, Platform::MbIconError);
        } else if (outcome == TJob::Outcome::Lost) {
            logLine(job.error);
            ShowBox(Msg(63) + u"\n\n"_s + lostWork + u"\n\n"_s + job.error, Platform::MbIconError);
        }
        return;
    default:
        return; // the callers tell the rest
    }

    THistory &history = job.query ? m_query : m_script;
    switch (outcome) {
    case TJob::Outcome::Done:
        if (history.modified)
            PushHistory(history);
        history.modified = false;
        ShowBox(Msg(job.query ? 67 : 68), Platform::MbIconInformation);
        break;
    case TJob::Outcome::ConnectFailed:
        logLine(job.error);
        ShowBox(WithReason(Msg(20), job.reason), Platform::MbIconError);
        break;
    case TJob::Outcome::Lost:
        logLine(job.error.isEmpty() ? lostBeforeRun : job.error);
        ShowBox(Msg(failure) + u"\n\n"_s + (job.lostBefore ? lostBeforeRun : lostDuringRun) +
                    (job.error.isEmpty() ? QString() : u"\n\n"_s + job.error),
                Platform::MbIconError);
        break;
    case TJob::Outcome::Failed:
        logLine(job.error);
        if (job.parseError) {
            // A text that does not parse: nothing of it ran.
            ShowBox(FormatMsg(62, job.line, boxStatement(job.statement)) + u"\n\n"_s + job.error,
                    Platform::MbIconError);
        } else if (!job.query && job.line > 0) {
            ShowBox(Msg(64) + u"\n\n"_s + u"Строка: "_s + QString::number(job.line) + u"\n"_s +
                        boxStatement(job.statement) + u"\n\n"_s + job.error,
                    Platform::MbIconError);
        } else {
            ShowBox(Msg(failure) + u"\n\n"_s + job.error, Platform::MbIconError);
        }
        break;
    case TJob::Outcome::Cancelled:
        break;
    }
}

bool TExecSQLForm::RefreshPendingWork()
{
    if (m_job && m_job->kind == TJob::Kind::Run)
        return true;
    if (!SettleJob())
        return true;
    if (!m_connected || !m_inTransaction || m_work)
        return m_work && m_inTransaction;
    const std::shared_ptr<TJob> job = NewJob(TJob::Kind::Probe);
    job->quiet = true;
    StartJob(job);
    WaitForJob(job);
    bool abandoned = false;
    {
        const std::lock_guard lock(m_cancelLock);
        abandoned = job->abandoned;
    }
    // Given up on before the server answered: nothing is known, and the
    // safe answer is that something waits.
    if (abandoned && m_connected && m_inTransaction)
        m_work = true;
    UpdateTransactionActions();
    return m_work && m_inTransaction;
}

bool TExecSQLForm::CloseDatabase()
{
    if (!SettleJob())
        return false;
    if (!m_connected && m_orphans.isEmpty())
        return true;
    // What the transaction did as the grid fetched its rows has not been
    // counted yet: the server is asked before anything is dropped.
    RefreshPendingWork();
    auto end = TJob::EndAction::None;
    if (m_work && m_inTransaction) {
        const int answer = ShowBox(Msg(86), Platform::MbYesNoCancel | Platform::MbIconQuestion);
        if (answer != Platform::IdYes && answer != Platform::IdNo)
            return false;
        end = answer == Platform::IdYes ? TJob::EndAction::Commit : TJob::EndAction::Rollback;
    }
    const std::shared_ptr<TJob> job = EndOnWorker(end, true);
    if (job->outcome == TJob::Outcome::Done && !m_connected)
        return true;
    // The changes stay to be applied or discarded, or went with the
    // connection; given up on, nothing was asked of the server.
    TellEndFailure(*job, end == TJob::EndAction::Commit);
    return false;
}

void TExecSQLForm::DiscardWork()
{
    if (const std::shared_ptr<TJob> job = m_job) {
        job->quiet = true; // the end of the program says nothing of it
        CancelRun();
        WaitForJob(job);
    }
    EndOnWorker(TJob::EndAction::Rollback, true);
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
    if (!m_transaction || !m_inTransaction || !SettleJob())
        return;
    if (ShowBox(Msg(commit ? 86 : 87), Platform::MbYesNo | Platform::MbIconQuestion) !=
        Platform::IdYes)
        return;
    auto job = NewJob(TJob::Kind::End);
    job->end = commit ? TJob::EndAction::Commit : TJob::EndAction::Rollback;
    StartJob(job);
    WaitForJob(job);
    if (job->outcome == TJob::Outcome::Done && !m_inTransaction) {
        ShowBox(Msg(commit ? 26 : 27), Platform::MbIconInformation);
        return;
    }
    TellEndFailure(*job, commit);
}

void TExecSQLForm::TellEndFailure(const TJob &job, bool commit)
{
    if (job.error.isEmpty())
        return; // given up on: nothing was asked of the server
    // What is still pending shows on the buttons.
    logLine(job.error);
    const QString lead = commit ? u"Не удалось применить изменения в базе данных!"_s
                                : u"Не удалось отменить изменения в базе данных!"_s;
    const QString lost = job.outcome != TJob::Outcome::Lost ? QString()
                         : commit                           ? lostDuringCommit + u'\n'
                                                            : lostWork + u'\n';
    ShowBox(WithReason(lead, lost + job.reason), Platform::MbIconError);
}

QString TExecSQLForm::ReadBlobForCopy(const QPair<int, int> &cell, qsizetype maxLength,
                                      bool *complete, bool *cancelled)
{
    *complete = false;
    *cancelled = false;
    if (!SettleJob()) {
        *cancelled = true;
        return QString();
    }
    auto job = NewJob(TJob::Kind::Copy);
    job->cells = {cell};
    job->maxLength = maxLength;
    StartJob(job);
    WaitForJob(job);
    bool abandoned = false;
    {
        const std::lock_guard lock(m_cancelLock);
        abandoned = job->abandoned;
    }
    if (abandoned || job->outcome == TJob::Outcome::Cancelled) {
        *cancelled = true;
        return QString();
    }
    if (job->outcome != TJob::Outcome::Done || job->texts.isEmpty()) {
        // Not readable any more: what the cell shows, counted as cut.
        return DataSource->data(DataSource->index(cell.first, cell.second)).toString().left(
            maxLength);
    }
    *complete = job->complete;
    return job->texts.constFirst();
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
