// What the SQL window's actions do: load and save a text, run it, apply or
// discard what it changed, and check a script's syntax.
#include "execsqlform.h"

#include "datasetmodel.h"

#include "common/convert.h"
#include "common/messages.h"
#include "common/textcodec.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "db/prreportform.h"
#include "db/waitcursor.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibsqlparser.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScopedValueRollback>

#include <exception>
#include <memory>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// A file's text as editor text: any line break becomes "\n", and the break
// that ends the last line ends nothing in the editor.
QString editorText(const QByteArray &bytes)
{
    QString text = TextCodec::decodeScript(bytes);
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
    QFile file(fileName);
    QByteArray bytes;
    bool read = file.open(QIODevice::ReadOnly);
    if (read) {
        bytes = file.readAll();
        read = file.error() == QFileDevice::NoError;
    }
    if (!read) {
        logLine(u"Cannot read \"%1\": %2"_s.arg(fileName, file.errorString()));
        ShowBox(Msg(4), Platform::MbIconError);
        return;
    }
    memo->setPlainText(editorText(bytes));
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
        logLine(u"Cannot write \"%1\": %2"_s.arg(fileName, file.errorString()));
        ShowBox(Msg(6), Platform::MbIconError);
    }
}

void TExecSQLForm::actExecuteExecute()
{
    QPlainTextEdit *memo = ActiveMemo();
    if (m_running || !memo || !m_dataSet || !DBData || !ConfigData)
        return;
    const TDBInfo *info = ConfigData->GetDBInfo(ConfigData->ActiveDB);
    if (!info)
        return;
    // A box of this run lets the event loop run; a second Ctrl+Enter then
    // must not start another run inside this one.
    const QScopedValueRollback<bool> running(m_running, true);
    TWaitCursor cursor;
    cursor.SetHourGlassCursor();
    if (!DBData->Connect(info->GetDatabaseName(), u"SYSDBA"_s, info->GetPassword(), info->Dialect,
                         info->CharSet))
        return;

    const bool query = memo == memQuery;
    THistory &history = query ? m_query : m_script;
    TPauseForm *pause = SharedPauseForm();
    std::unique_ptr<TIBScript> script;
    QString failure;
    try {
        if (query) {
            pause->ShowPauseNoCancel(Msg(65), PauseDelay);
            // The whole text is one statement; the grid shows its rows.
            m_dataSet->SetSelectSQL(memo->toPlainText());
            m_dataSet->Open();
        } else {
            pause->ShowPauseNoCancel(Msg(66), PauseDelay);
            const QStringList lines = memo->toPlainText().split(u'\n');
            script.reset(DBData->CreateScript(m_database, m_transaction, &lines));
            script->ExecuteScript();
        }
        if (history.modified)
            PushHistory(history);
        history.modified = false;
        pause->HidePause();
        cursor.RestoreScreenCursor();
        ShowBox(Msg(query ? 67 : 68), Platform::MbIconInformation);
    } catch (const EIBScriptError &e) {
        logLine(e.message());
        // Where the script stopped, and why.
        failure =
            FormatMsg(62, e.lineNumber(), boxStatement(e.statement())) + u"\n\n"_s + e.reason();
    } catch (const EIBError &e) {
        logLine(e.message());
        failure = Msg(query ? 63 : 64) + u"\n\n"_s + e.message();
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
        failure = Msg(query ? 63 : 64);
    }
    script.reset();
    if (!failure.isEmpty()) {
        pause->HidePause();
        cursor.RestoreScreenCursor();
        ShowBox(failure, Platform::MbIconError);
    }
    // Nothing is committed here: what the run changed waits in the
    // transaction, also after a failure (a script's earlier statements ran).
    SetTransactionActions(true);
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
    if (!m_transaction || !m_transaction->InTransaction())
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
    ShowBox(Msg(commit ? 26 : 27), Platform::MbIconInformation);
    SetTransactionActions(false);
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
