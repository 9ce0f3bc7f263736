/*
 * Sets the generator editor's captions, and fills its list by handing the base class's Refresh a
 * callback that reads generator names from the database it is given.
 */
#include "gnreditorform.h"

#include "dbclient/ibdatabase.h"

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
    Refresh([](TIBDatabase &database) {
        // User generators only; on Firebird 3 their system flag is 0, not NULL.
        QStringList names = database.GetGeneratorNames();
        // Surrounding blanks are removed so that a name compares equal to the same name stored
        // without them.
        for (QString &name : names)
            name = name.trimmed();
        return names;
    });
}
