#pragma once

#include <QString>

#include <functional>

// How the program ends when it is told to: SIGTERM (a scheduler, an
// administrator, the session ending), SIGINT (Ctrl+C) and SIGHUP (the
// terminal gone).
//
// The three signals are blocked in every thread of the process and taken by
// one thread of ours that waits for them. The database client library
// installs handlers of its own for SIGINT and SIGTERM once its embedded
// engine has loaded, and those would swallow the signal; a blocked signal
// never reaches a handler, so the program keeps them whatever the library
// installed, and when.
//
// The first signal runs the program's handler on the interface thread, which
// ends the program the ordinary way (cancelling what runs). A second signal,
// or the first one not followed by the end within a few seconds, ends the
// process at once with exit status 1; files registered as transient are
// removed first.
namespace SignalWatch {

// Blocks the signals and starts the waiting thread. Call first in main(),
// before any other thread exists, so that every later thread inherits the
// mask.
void install();
// Whether install() ran.
bool installed();

// Runs on the interface thread for the first signal, through the
// application's event queue; it is also run from any event loop nested in a
// long operation. Set before the event loop starts.
void setHandler(const std::function<void(int signal)> &handler);
// Runs on the waiting thread just before a forced end: last words that must
// not wait for the interface thread (one line on standard error, say).
void setForcedEndHandler(const std::function<void()> &handler);

// The first signal received, 0 while none came. Any thread.
int received();
// The signal's name: "SIGTERM", "SIGINT", "SIGHUP".
QString signalName(int signal);

// How long the program may take for its ordinary end after the first signal.
constexpr int GraceMilliseconds = 4000;

// A file that must not outlive a forced end: a copy being written under a
// temporary name. Any thread.
void addTransientFile(const QString &path);
void removeTransientFile(const QString &path);

// Runs `function` with the signals unblocked in the calling thread, so that a
// process it starts (a browser) does not inherit the blocked mask.
void withSignalsUnblocked(const std::function<void()> &function);

} // namespace SignalWatch
