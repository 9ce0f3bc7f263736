#pragma once

#include <QStringList>

// Everything the program's main() does besides creating the application
// object: it decides before any window exists whether the program runs its
// command-line options unattended (then without a display: the offscreen
// platform) or shows its window.
class TProgram final
{
public:
    // Call before QApplication exists.
    TProgram(int argc, char *argv[]);

    // True when the program got any argument: no window will be shown.
    bool CommandLineMode() const { return m_commandLineMode; }

    // Creates the main window, runs start-up and, in window mode, the event
    // loop. Returns the program's exit code: in window mode 0 whatever happened;
    // unattended, 0 when every switch succeeded and 1 when any failed.
    int Run();

    // Names the application and gives it Qt's Russian texts; with windows,
    // also the desktop's conventions for keys and dialog placement. Needs
    // the application object. No display name is set: the platform would
    // append it to every window's caption.
    static void SetUpApplication(bool commandLineMode);

private:
    int RunWindowOrSwitches();

    QStringList m_arguments;
    bool m_commandLineMode = false;
};
