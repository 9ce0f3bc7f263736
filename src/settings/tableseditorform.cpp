/*
 * Gives the shared object-descriptions editor its table captions; FillList hands Refresh a reader
 * that asks the database for its table names.
 */
#include "tableseditorform.h"

#include "dbclient/ibdatabase.h"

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
    Refresh([](TIBDatabase &database) { return database.GetTableNames(false); });
}
