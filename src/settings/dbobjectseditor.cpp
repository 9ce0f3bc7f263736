#include "dbobjectseditor.h"

#include "describedconnection.h"

#include "common/convert.h"
#include "common/messages.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"

#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

void TDBObjectsEditorForm::SetDBInfo(const TDBInfo &info)
{
    FDBInfo = info;
    if (lvwItems->topLevelItemCount() > 0)
        FillList();
}

namespace {

void report(const QString &logged, const QString &shown)
{
    if (LogData)
        LogData->Add(logged);
    Platform::messageBox(shown, Platform::applicationTitle(), Platform::MbIconError);
}

} // namespace

void TDBObjectsEditorForm::Refresh(const std::function<QStringList(TIBDatabase &)> &read)
{
    QString password;
    try {
        password = FDBInfo.GetPassword();
    } catch (const EConvertError &error) {
        // A stored password that does not decode cannot log in.
        report(error.message(), Msg(20));
        return;
    }
    // The names are read on this thread: a server that stops answering
    // after the connect is given up (its connection shut) within the bound.
    const ServerWatch::TWatch watch(ServerWatch::serviceManagerOf(FDBInfo.GetDatabaseName()),
                                    u"SYSDBA"_s, password);
    TIBDatabase database;
    try {
        OpenDescribedDatabase(database, FDBInfo, password, TDBData::ConnectTimeoutSeconds);
    } catch (const std::exception &error) {
        report(ExceptionText(error), Msg(20));
        return;
    }
    QStringList names;
    try {
        names = read(database);
    } catch (const std::exception &error) {
        database.Close();
        // A server given up on: that is what the user is told.
        const QString silence = ServerWatch::silence(watch.key());
        report(ExceptionText(error), silence.isEmpty() ? ExceptionText(error) : silence);
        return;
    }
    database.Close();
    Synchronize(std::move(names));
}

void TDBObjectsEditorForm::Synchronize(QStringList names)
{
    // The server tells G_CASE and "g_case" apart: a line stands for the
    // object of exactly its name.
    QStringList listed;
    for (int position = 0; position < ItemCount(); ++position)
        listed.append(GetItemName(position));
    const auto takeName = [&names](const QString &name) {
        const qsizetype i = names.indexOf(name);
        if (i < 0)
            return false;
        names.removeAt(i);
        return true;
    };
    // A name spelt in other letter case than the database's only object of
    // that name (written into the settings by hand) stands for that object
    // and takes its spelling; where the letter case alone tells two objects
    // apart it stands for neither.
    const auto respelt = [&names, &listed](const QString &name) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (found >= 0)
                return QString();
            found = i;
        }
        if (found < 0 || listed.contains(names.at(found)))
            return QString();
        return names.takeAt(found);
    };
    int position = 0;
    while (position < ItemCount()) {
        const QString name = GetItemName(position);
        if (takeName(name)) {
            ++position;
            continue;
        }
        const QString spelt = respelt(name);
        if (!spelt.isEmpty() && RenameItem(position, spelt)) {
            ++position;
            continue;
        }
        // The next line moves into this position. A line that cannot be
        // removed (it has no row left) is stepped over rather than retried.
        if (!DeleteItemByName(name))
            ++position;
    }
    for (const QString &name : std::as_const(names))
        AddItem(name, QString());
}
