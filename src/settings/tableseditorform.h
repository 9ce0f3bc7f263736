#pragma once

#include "dbobjectseditor.h"

// The descriptions of the tables of a database, which the table-clearing
// operation offers.
class TTablesEditorForm final : public TDBObjectsEditorForm
{
    Q_OBJECT

public:
    explicit TTablesEditorForm(QWidget *parent = nullptr);

    // Reads the user tables through a connection of its own and synchronises
    // the list. A failure is logged and shown in an error box.
    void FillList() override;
};
