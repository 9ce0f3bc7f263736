#include "tableseditorform.h"

#include "config/logdata.h"
#include "db/dbdata.h"
#include "dbclient/ibdatabase.h"
#include "platform/messagebox.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

TTablesEditorForm::TTablesEditorForm(QWidget *parent)
    : TDBObjectsEditorForm(parent)
{
    setObjectName(u"TablesEditorForm"_s);
    setWindowTitle(u"Таблицы"_s);
    SetHeader(u"Общий список таблиц"_s);
    SetNameColumnCaption(u"Таблица"_s);
    SetValueColumnCaption(u"Описание"_s);
}

void TTablesEditorForm::FillList()
{
    if (!Connect())
        return;
    try {
        Synchronize(DBData->IBDatabase->GetTableNames(false));
    } catch (const std::exception &error) {
        // The refresh was started from a button or a page change; an error
        // must not unwind into the event loop, so it is reported here.
        const QString text = QString::fromUtf8(error.what());
        if (LogData)
            LogData->Add(text);
        Platform::messageBox(text, Platform::applicationTitle(), Platform::MbIconError);
    }
}
