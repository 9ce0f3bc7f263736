#include "gnreditorform.h"

#include "common/convert.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "dbclient/ibdatabase.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

TGnrEditorForm::TGnrEditorForm(QWidget *parent)
    : TDBObjectsEditorForm(parent)
{
    setObjectName(u"GnrEditorForm"_s);
    setWindowTitle(u"Генераторы"_s);
    SetHeader(u"Общий список генераторов"_s);
    SetNameColumnCaption(u"Генератор"_s);
    SetValueColumnCaption(u"Описание"_s);
}

void TGnrEditorForm::FillList()
{
    if (!Connect())
        return;
    try {
        // User generators only; on Firebird 3 their system flag is 0, not NULL.
        QStringList names = DBData->IBDatabase->GetGeneratorNames();
        for (QString &name : names)
            name = name.trimmed();
        Synchronize(names);
    } catch (const std::exception &error) {
        if (LogData)
            LogData->Add(QString::fromUtf8(error.what()));
    }
    DBData->IBDatabase->Close();
}
