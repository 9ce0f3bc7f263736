#pragma once

#include <QDialog>

class QCloseEvent;

// A dialog that may refuse to close while its work goes on. The title bar's
// close button and Escape both ask FormCloseQuery first; Escape does not pass
// through the close event, so both ways need the same guard.
class TGuardedDialog : public QDialog
{
    Q_OBJECT

public:
    using QDialog::QDialog;

protected:
    // `canClose` arrives true; set it to false to keep the window open.
    virtual void FormCloseQuery(bool &canClose) const = 0;
    // The window was closed (its title bar's button) and FormCloseQuery kept
    // it open: a window that waits for work may take it as the wish to stop.
    // Escape, easily pressed by chance, never comes here.
    virtual void CloseRefused() {}

    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    bool MayClose() const;
};
