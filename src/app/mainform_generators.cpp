// Setting generators: the values changed on the generators page are written
// in one transaction on the window's own connection.
#include "flowbox.h"
#include "pages/generatorssetform.h"
#include "pages/int64spinedit.h"
#include "mainform.h"
#include "db/sqlnames.h"

#include "common/messages.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/failurereason.h"
#include "db/waitcursor.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "dbclient/serverwatch.h"

#include <QCoreApplication>
#include <QTreeWidget>

#include <exception>
#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

// A row that cannot be written; the text says why, for the box.
class ERowRefused : public std::runtime_error
{
public:
    explicit ERowRefused(const QString &reason)
        : std::runtime_error(reason.toStdString())
    {}
};

// The statement of one row of the page, in dialect 3. A row that names no
// generator, or whose value is no whole number, is refused here, before it
// can reach the server as anything but a name and a number. A database of
// dialect 1 takes the value through ALTER SEQUENCE, the one way a client of
// dialect 3 may set it there.
QString setGeneratorStatement(const QTreeWidgetItem &row, int databaseDialect)
{
    const QString name = TGeneratorsSetForm::RowGenerator(&row);
    const QString value = row.text(1);
    if (name.isEmpty())
        throw ERowRefused(u"Нет генератора с описанием \"%1\"."_s.arg(row.text(0)));
    if (!SqlNames::isGeneratorValue(value))
        throw ERowRefused(
            u"Значение \"%1\" генератора \"%2\" не является целым числом от %3 до %4."_s.arg(
                value, row.text(0), QString::number(TInt64SpinEdit::minimum()),
                QString::number(TInt64SpinEdit::maximum())));
    if (databaseDialect >= 1 && databaseDialect < 3) {
        // There ALTER SEQUENCE names a generator only bare, which the server
        // reads in upper case: any other name would be refused, or would
        // name another generator.
        if (!SqlNames::isRegularIdentifier(name) || name != name.toUpper())
            throw ERowRefused(
                u"Генератор \"%1\" (%2) нельзя изменить в базе данных %3-го диалекта: его имя "
                u"записывается только в кавычках, а такая база данных не принимает имя в кавычках "
                u"в команде, меняющей генератор."_s.arg(row.text(0), name,
                                                        QString::number(databaseDialect)));
        return SqlNames::restartGenerator(name, value);
    }
    return SqlNames::setGenerator(name, value, 3);
}

} // namespace

void TMainForm::SetGenerators(QObject *)
{
    const TDBInfo *info = CurrentDBInfo();
    if (!info || !GeneratorsSetForm || !DBData || !SettleSQLWindowWork())
        return;
    TWaitCursor wait;
    wait.SetHourGlassCursor();
    EnableActions(false);
    QCoreApplication::processEvents();
    // The statements run on this thread: a server that stops answering
    // after the connect is given up (its connection shut) within the bound.
    std::optional<ServerWatch::TWatch> watch;
    try {
        watch.emplace(ServerWatch::serviceManagerOf(info->GetDatabaseName()), u"SYSDBA"_s,
                      info->GetPassword());
    } catch (const std::exception &) {
        // A password that does not decode is reported below.
    }

    bool connected = false;
    try {
        connected = DBData->Connect(info->GetDatabaseName(), u"SYSDBA"_s, info->GetPassword(),
                                    info->Dialect, info->CharSet);
    } catch (const std::exception &e) {
        // A stored password that does not decode cannot log in.
        logLine(QString::fromUtf8(e.what()));
        FlowBox(*this,
                WithReason(Msg(20), u"Пароль в файле настроек поврежден: "_s + FailureReason(e)),
                Platform::MbIconError);
    }
    if (!connected) {
        SetDBStatus(info, dbsUnavailable);
        m_currentAction = nullptr;
        wait.RestoreScreenCursor();
        EnableActions(true);
        return;
    }

    TIBTransaction *transaction = DBData->IBTransaction;
    const QTreeWidgetItem *failedRow = nullptr; // the row being written
    try {
        if (transaction->InTransaction())
            transaction->Commit();
        transaction->StartTransaction();
        // Values of 64 bits need a client of dialect 3, whatever the
        // database's own dialect.
        DBData->IBDatabase->SetSQLDialect(3);
        const int databaseDialect = DBData->IBDatabase->DatabaseSQLDialect();
        const QTreeWidget *rows = GeneratorsSetForm->lvwItems;
        // Only what the user changed, in the order of the list: a generator
        // in use moves on after the page read it, and writing back the value
        // read then would hand out its keys a second time.
        for (int i = 0; i < rows->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = rows->topLevelItem(i);
            if (!TGeneratorsSetForm::RowChanged(row))
                continue;
            failedRow = row;
            DBData->IBSQL->SetSQL(setGeneratorStatement(*row, databaseDialect));
            DBData->IBSQL->ExecQuery();
        }
        failedRow = nullptr;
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
        // Which row the server refused, and why.
        QString reason = FailureReason(e);
        if (failedRow && !dynamic_cast<const ERowRefused *>(&e))
            reason = u"Генератор \"%1\" (%2):\n%3"_s.arg(
                failedRow->text(0), TGeneratorsSetForm::RowGenerator(failedRow), reason);
        m_currentAction = nullptr;
        wait.RestoreScreenCursor();
        FlowBox(*this, WithReason(Msg(46), reason), Platform::MbIconError);
        EnableActions(true);
        return;
    }
    m_currentAction = nullptr;
    wait.RestoreScreenCursor();
    FlowBox(*this, Msg(47), Platform::MbIconInformation);
    EnableActions(true);
}
