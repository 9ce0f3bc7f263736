// The operations that the pages' confirming buttons run. Each one runs in the
// window's operation frame: hourglass, EnableActions(false), one pass of the
// event loop, the database driver, CheckDBStatus or SetDBStatus, the success
// box unless CommandLineMode(), CurrentAction cleared, EnableActions(true) on
// every way out. They do nothing yet.
#include "mainform.h"

void TMainForm::Create(QObject *)
{}

void TMainForm::Backup(QObject *)
{}

void TMainForm::Restore(QObject *)
{}

void TMainForm::Validate(QObject *)
{}

void TMainForm::Repair(QObject *)
{}

void TMainForm::FastSweep(QObject *)
{}

void TMainForm::FullSweep(QObject *)
{}

void TMainForm::Shutdown(QObject *)
{}

void TMainForm::BringOnLine(QObject *)
{}

QString TMainForm::MakeBackupFileName(const TDBInfo *) const
{
    return QString();
}
