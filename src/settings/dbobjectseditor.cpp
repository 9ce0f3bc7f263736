#include "dbobjectseditor.h"

#include "common/convert.h"
#include "config/logdata.h"
#include "db/dbdata.h"

#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;

void TDBObjectsEditorForm::SetDBInfo(const TDBInfo &info)
{
    FDBInfo = info;
    if (lvwItems->topLevelItemCount() > 0)
        FillList();
}

bool TDBObjectsEditorForm::Connect()
{
    if (!DBData)
        return false;
    QString password;
    try {
        password = FDBInfo.GetPassword();
    } catch (const EConvertError &error) {
        // A stored password that does not decode cannot log in anyway.
        if (LogData)
            LogData->Add(error.message());
        return false;
    }
    return DBData->Connect(FDBInfo.GetDatabaseName(), u"SYSDBA"_s, password, FDBInfo.Dialect,
                           FDBInfo.CharSet);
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
