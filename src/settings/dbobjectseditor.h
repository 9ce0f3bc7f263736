#pragma once

#include "valueseditorform.h"

#include "config/dbinfo.h"

#include <QStringList>

#include <functional>

class TIBDatabase;

// The editor of the descriptions of one kind of database object (tables or
// generators). It keeps a copy of the database description it was last given,
// so that it can connect and bring its list in line with the objects the
// database really has.
class TDBObjectsEditorForm : public TValuesEditorForm
{
    Q_OBJECT

public:
    using TValuesEditorForm::TValuesEditorForm;

    // Takes the description; a list that already has rows is synchronised
    // with the database at once. An empty list waits for "Обновить".
    void SetDBInfo(const TDBInfo &info);
    const TDBInfo &DBInfo() const { return FDBInfo; }

protected:
    // Reads the object names with `read` through a connection and transaction
    // of the editor's own, closed again afterwards, and synchronises the list
    // with them. A refused connection is logged and shown as message 20, any
    // other error as its text; the list then stays as it was.
    void Refresh(const std::function<QStringList(TIBDatabase &)> &read);
    // Lines of objects that are gone disappear, lines of existing objects keep
    // their descriptions and places, new objects are appended undescribed.
    void Synchronize(QStringList names);

    TDBInfo FDBInfo;
};
