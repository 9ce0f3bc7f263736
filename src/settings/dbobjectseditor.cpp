#include "dbobjectseditor.h"

#include "describedconnection.h"

#include "common/convert.h"
#include "common/messages.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/dbthread.h"
#include "dbclient/ibdatabase.h"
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
        report(ExceptionText(error), ExceptionText(error));
        return;
    }
    database.Close();
    Synchronize(std::move(names));
}

void TDBObjectsEditorForm::Synchronize(QStringList names)
{
    const auto takeName = [&names](const QString &name) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names.at(i).compare(name, Qt::CaseInsensitive) == 0) {
                names.removeAt(i);
                return true;
            }
        }
        return false;
    };
    int position = 0;
    while (position < ItemCount()) {
        const QString name = GetItemName(position);
        if (takeName(name)) {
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
