#pragma once

#include "dbobjectseditor.h"

// The descriptions of the generators of a database, which the
// generator-setting operation offers.
class TGnrEditorForm final : public TDBObjectsEditorForm
{
    Q_OBJECT

public:
    explicit TGnrEditorForm(QWidget *parent = nullptr);

    // Reads the user generators and synchronises the list, then disconnects.
    // A failure is logged only; the list keeps the state it reached.
    void FillList() override;
};
