// Creation of a database from its script, on a worker thread.

#include "dbdata.h"

#include "createdbthread.h"
#include "failurereason.h"
#include "pauseform.h"

#include "common/messages.h"
#include "common/scriptfile.h"
#include "config/logdata.h"
#include "platform/messagebox.h"

#include <optional>

using namespace Qt::Literals::StringLiterals;

bool TDBData::CreateDatabase(const QString &databaseName, const QString &password, int dialect,
                             int pageSize, const QString &charSet, const QString &scriptFile)
{
    // The script is read before anything is dropped: a missing one must not
    // cost the database that is there.
    QString readError;
    const std::optional<QString> script = ReadScriptFile(scriptFile, &readError);
    if (!script) {
        if (LogData)
            LogData->Add(Msg(22) + u' ' + readError);
        // Nothing was touched: the reason tells what to mend in the file.
        ShowBox(WithReason(Msg(22), readError), Platform::MbIconError);
        return false;
    }

    TPauseForm *pause = SharedPauseForm();
    if (!m_quiet)
        pause->ShowPauseNoCancel(Msg(25), 1);

    TCreateDBThread worker;
    worker.DatabaseName = databaseName;
    worker.UserName = u"SYSDBA"_s;
    worker.PageSize = pageSize;
    worker.CharSet = charSet;
    worker.Dialect = dialect;
    worker.ScriptFile = scriptFile;
    worker.ScriptText = *script;
    if (!TakePasswords(Msg(19), [&] { worker.SetPassword(password); })) {
        pause->HidePause();
        return false;
    }

    bool exists = false;
    try {
        // Off the interface thread: a server that does not answer takes the
        // whole connection time limit.
        RunOffThread([&worker, &exists] { exists = worker.DatabaseExists(); });
    } catch (const std::exception &error) {
        // Not the server's answer about the database: the server cannot be
        // reached, or the client library itself failed.
        pause->HidePause();
        if (LogData)
            LogData->Add(Msg(19) + u' ' + ExceptionText(error));
        ShowBox(Msg(19), Platform::MbIconError);
        return false;
    }
    if (exists) {
        // Quiet mode drops an existing database without asking.
        pause->SetPaused(true);
        if (!m_quiet &&
            ShowBox(Msg(23), Platform::MbYesNo | Platform::MbIconQuestion) != Platform::IdYes) {
            pause->HidePause();
            return false;
        }
        pause->SetPaused(false);
        worker.DropDatabase();
    }

    const int result = worker.StartAndWait(nullptr, QThread::LowPriority);
    pause->HidePause();
    switch (result) {
    case -2:
        LogFailure(Msg(22), worker);
        ShowBox(Msg(22), Platform::MbIconError);
        break;
    case -1:
        LogFailure(Msg(19), worker);
        ShowBox(Msg(19), Platform::MbIconError);
        break;
    case 1:
        ShowBox(Msg(24), Platform::MbIconInformation);
        break;
    default:
        break;
    }
    return result == 1;
}
