/*
 * Sends both the close event and reject through FormCloseQuery. A refused close event is ignored
 * and reported to CloseRefused, while a refused reject is simply dropped.
 */
#include "guardeddialog.h"

#include <QCloseEvent>

bool TGuardedDialog::MayClose() const
{
    bool canClose = true;
    FormCloseQuery(canClose);
    return canClose;
}

void TGuardedDialog::closeEvent(QCloseEvent *event)
{
    if (MayClose()) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    CloseRefused();
}

void TGuardedDialog::reject()
{
    if (MayClose())
        QDialog::reject();
}
