// The unattended run of the command-line options.
#include "mainform.h"

// Runs once, in command-line mode, before the program ends; nothing is
// carried out yet.
void TMainForm::ExecuteCommandLine()
{}
