#pragma once

#include <QString>
#include <QStringList>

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
// process at once (the forced end): files registered as transient are
// removed, the end line and what is left behind are written to standard
// error and the log, and the process exits with the status set for it (1
// unless the run's outcome is known). While work that cannot be stopped is
// being waited for (TGraceHold), the few seconds do not run out.
//
// The forced end runs on the waiting thread while the interface thread may
// be anywhere: it uses only what this namespace holds (copies made when they
// were set), never an object of the program.
namespace SignalWatch {

// Blocks the signals and starts the waiting thread. Call first in main(),
// before any other thread exists, so that every later thread inherits the
// mask.
void install();
// Whether install() ran.
bool installed();
// The program goes down with `exitStatus`, its end told: from here on a
// signal ends the process at once with that status and writes nothing, since
// Qt, which the writing needs, may be gone. Call before the application
// object goes. A forced end already under way is let finish instead.
void close(int exitStatus);

// Runs on the interface thread for the first signal, through the
// application's event queue; it is also run from any event loop nested in a
// long operation. Set before the event loop starts. A signal that came
// before the first handler was set is handed to it when it is set; once the
// handler has been cleared again, a signal ends the process at once.
void setHandler(const std::function<void(int signal)> &handler);

// How a line reaches the log: a function that may run on any thread and uses
// only what it holds itself (a copy of the file name, say). None: lines go to
// standard error alone.
void setLogWriter(const std::function<void(const QString &line)> &writer);

// Writes `line` to standard error and the log at once. Any thread.
void announce(const QString &line);

// What the forced end tells if it strikes now: `line` (nothing when empty or
// when tellEnd() has told the end already), then what is left behind, and
// the exit status. Until set: no line, status 1 (the program sets its own
// line first thing).
void setForcedEnd(const QString &line, int exitStatus);
// Tells how the run ended, once: writes `line` to standard error and, with
// `logSuffix` appended, to the log, unless an end was told already (by the
// run or the forced end). True when it wrote.
bool tellEnd(const QString &line, const QString &logSuffix = QString());
// Whether the end has been told.
bool endTold();

// Something the program would leave behind if it ended now (a database in
// shutdown, a staged file): the forced end writes `text` after its line.
// Set again with the same key to change it; cleared once it is put back.
void setLeftover(const QString &key, const QString &text);
void clearLeftover(const QString &key);
// The texts of what would be left behind now, in the order they were set.
QStringList leftovers();

// Ends the process at once, as the forced end does, for another reason than
// a signal (a server that stopped answering): `line` (unless an end was told
// already), what is left behind, the transient files removed, and the exit
// status `exitStatus`. Any thread.
[[noreturn]] void endNow(const QString &line, int exitStatus);

// While one lives, the few seconds of grace after the first signal do not
// run out: the program is waiting for work it cannot stop, and will end the
// ordinary way once that is over. The grace starts afresh when the last one
// goes. A second signal still ends the process at once.
class TGraceHold
{
public:
    TGraceHold();
    ~TGraceHold();
    TGraceHold(const TGraceHold &) = delete;
    TGraceHold &operator=(const TGraceHold &) = delete;
};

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
