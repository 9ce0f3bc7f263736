// Setting generators: the values changed on the generators page are written
// in one transaction on the window's own connection.
#include "flowbox.h"
#include "pages/generatorssetform.h"
#include "mainform.h"
#include "db/sqlnames.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/waitcursor.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"

#include <QCoreApplication>
#include <QTreeWidget>

#include <exception>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// The statement of one row of the page. A row that names no generator, or
// whose value is no whole number, is refused here, before it can reach the
// server as anything but a name and a number.
QString setGeneratorStatement(const QTreeWidgetItem &row, int dialect)
{
    const QString name = TGeneratorsSetForm::RowGenerator(&row);
    const QString value = row.text(1);
    if (name.isEmpty())
        throw std::runtime_error("No generator is configured with the description \"" +
                                 row.text(0).toStdString() + '"');
    if (!SqlNames::isGeneratorValue(value))
        throw std::runtime_error("The value of generator \"" + name.toStdString() +
                                 "\" is not a whole number: \"" + value.toStdString() + '"');
    return SqlNames::setGenerator(name, value, dialect);
}

} // namespace

void TMainForm::SetGenerators(QObject *)
{
    const TDBInfo *info = CurrentDBInfo();
    if (!info || !GeneratorsSetForm || !DBData)
        return;
    TWaitCursor wait;
    wait.SetHourGlassCursor();
    EnableActions(false);
    QCoreApplication::processEvents();

    bool connected = false;
    try {
        connected = DBData->Connect(info->GetDatabaseName(), u"SYSDBA"_s, info->GetPassword(),
                                    info->Dialect, info->CharSet);
    } catch (const std::exception &e) {
        // A stored password that does not decode cannot log in.
        logLine(QString::fromUtf8(e.what()));
        FlowBox(*this, Msg(20), Platform::MbIconError);
    }
    if (!connected) {
        SetDBStatus(info, dbsUnavailable);
        m_currentAction = nullptr;
        wait.RestoreScreenCursor();
        EnableActions(true);
        return;
    }

    TIBTransaction *transaction = DBData->IBTransaction;
    try {
        if (transaction->InTransaction())
            transaction->Commit();
        transaction->StartTransaction();
        const int dialect = DBData->IBDatabase->SQLDialect();
        const QTreeWidget *rows = GeneratorsSetForm->lvwItems;
        // Only what the user changed, in the order of the list: a generator
        // in use moves on after the page read it, and writing back the value
        // read then would hand out its keys a second time.
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = rows->topLevelItem(i);
            if (!TGeneratorsSetForm::RowChanged(row))
                continue;
            DBData->IBSQL->SetSQL(setGeneratorStatement(*row, dialect));
            DBData->IBSQL->ExecQuery();
        }
        if (transaction->InTransaction())
            transaction->Commit();
        DBData->IBDatabase->Close();
        GeneratorsSetForm->RowsWritten();
    } catch (const std::exception &e) {
        try {
            if (transaction->InTransaction())
                transaction->Rollback();
        } catch (const std::exception &) {
            // Closing the connection ends what is left of it.
        }
        DBData->IBDatabase->Close();
        logLine(QString::fromUtf8(e.what()));
        m_currentAction = nullptr;
        wait.RestoreScreenCursor();
        FlowBox(*this, Msg(46), Platform::MbIconError);
        EnableActions(true);
        return;
    }
    m_currentAction = nullptr;
    wait.RestoreScreenCursor();
    FlowBox(*this, Msg(47), Platform::MbIconInformation);
    EnableActions(true);
}
