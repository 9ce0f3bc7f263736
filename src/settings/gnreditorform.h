#pragma once

#include "dbobjectseditor.h"

// The descriptions of the generators of a database, which the
// generator-setting operation offers.
class TGnrEditorForm final : public TDBObjectsEditorForm
{
    Q_OBJECT

public:
    explicit TGnrEditorForm(QWidget *parent = nullptr);

    // Reads the user generators through a connection of its own and
    // synchronises the list. A failure is logged and shown in an error box.
    void FillList() override;
};
