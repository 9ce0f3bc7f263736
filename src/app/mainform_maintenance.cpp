// Validation, repair and the two sweeps of the current database.
#include "mainform.h"

#include "operationframe.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "platform/messagebox.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

void TMainForm::Validate(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        bool problems = false;
        bool validated = false;
        if (!RunExclusive(info, [&] {
                validated = DBData->Validate(info->Server, info->Database, info->Protocol,
                                             info->Password, problems);
            }))
            return;
        frame.finish();
        if (m_commandLineMode || !validated)
            return;
        if (!problems) {
            MessageBox(Msg(40), Platform::MbIconInformation);
            return;
        }
        // The repair runs a frame of its own inside this one, so the actions
        // stay off from the question to the end of the repair.
        if (MessageBox(Msg(60), Platform::MbYesNo | Platform::MbIconQuestion) == Platform::IdYes)
            Repair(nullptr);
    });
}

void TMainForm::Repair(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        bool repaired = false;
        if (!RunExclusive(info, [&] {
                repaired =
                    DBData->Repair(info->Server, info->Database, info->Protocol, info->Password);
            }))
            return;
        frame.finish();
        if (repaired && !m_commandLineMode)
            MessageBox(Msg(36), Platform::MbIconInformation);
    });
}

bool TMainForm::RunExclusive(TDBInfo *info, const std::function<void()> &work)
{
    if (!ReleaseSQLWindow())
        return false;
    if (!DBData->Shutdown(info->Server, info->Database, info->Protocol, info->GetPassword(),
                          info->Dialect)) {
        CheckDBStatus(info);
        return false;
    }
    // The shutdown left the cached status alone: a database that was
    // exclusive before stays so, any other goes back to multi-user mode,
    // whatever the work did.
    struct BackOnline
    {
        TMainForm &form;
        TDBInfo *info;
        ~BackOnline()
        {
            if (form.GetDBStatus(info) == dbsExclusive)
                return;
            try {
                if (!DBData->BringOnline(info->Server, info->Database, info->Protocol,
                                         info->GetPassword()))
                    form.SetDBStatus(info, dbsExclusive);
            } catch (...) {
                form.SetDBStatus(info, dbsExclusive);
            }
        }
    } backOnline{*this, info};
    work();
    return true;
}

void TMainForm::FastSweep(QObject *)
{
    TDBInfo *info = CurrentDBInfo();
    if (!info)
        return;
    RunGuarded([this, info] {
        TOperationFrame frame(*this);
        if (!DBData->Sweep(info->Server, info->Database, info->Protocol, info->Password)) {
            CheckDBStatus(info);
            return;
        }
        frame.finish();
        if (!m_commandLineMode)
            MessageBox(Msg(44), Platform::MbIconInformation);
    });
}

void TMainForm::FullSweep(QObject *)
{
    RunGuarded([this] {
        TOperationFrame frame(*this);
        TDBInfo *info = CurrentDBInfo();
        // A backup and a restore from it: the restore writes only the
        // records that are alive.
        const QString copy = BackupDB(info, QString(), true, true);
        const bool swept = !copy.isEmpty() && RestoreDB(info, copy, true);
        if (swept) {
            QFile::remove(copy);
        } else if (!copy.isEmpty() && LogData) {
            LogData->Add(Msg(43) + u" Копия базы данных сохранена в файле \""_s + copy + u'"');
        }
        CheckDBStatus(info);
        frame.finish();
        if (m_commandLineMode)
            return;
        if (swept)
            MessageBox(Msg(44), Platform::MbIconInformation);
        else
            MessageBox(Msg(43), Platform::MbIconError);
    });
}
