#include "program.h"

#include "commandlinedata.h"
#include "mainform.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "dbclient/serverwatch.h"
#include "platform/application_gui.h"
#include "platform/messagebox.h"
#include "platform/messagebox_gui.h"
#include "platform/signalwatch.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString InterruptedRunLine = u"Работа программы прервана."_s;

// An unattended run keeps standard error for its own failure lines, one per
// failed switch, so that a scheduler's mail says what went wrong and nothing
// else. What Qt itself remarks on the way (a missing runtime folder under
// cron, say) goes to the log once there is one.
void logQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    if (type != QtDebugMsg && type != QtInfoMsg && LogData)
        LogData->Add(message);
}

} // namespace

TProgram::TProgram(int argc, char *argv[])
{
    // A signal during start-up that the program cannot take in time still
    // leaves a line saying that the run did not get done.
    SignalWatch::setForcedEnd(InterruptedRunLine, 1);
    for (int i = 0; i < argc; ++i)
        m_arguments.append(QString::fromLocal8Bit(argv[i]));
    m_commandLineMode = TCommandLineData::HasArguments(m_arguments);
    // The unattended run shows no window, so it must not need a display.
    if (m_commandLineMode) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(logQtMessage);
    }
}

void TProgram::SetUpApplication(bool commandLineMode)
{
    QApplication::setApplicationName(u"velmo"_s);
    QApplication::setApplicationVersion(QStringLiteral(VELMO_VERSION));
    Platform::installQtTranslations();
    // Without a display nobody could answer a box: the few that the
    // unattended run shows go to the console.
    if (!commandLineMode) {
        Platform::installWidgetMessageBoxes();
        Platform::installWindowConventions();
    }
}

int TProgram::Run()
{
    const int code = RunWindowOrSwitches();
    // A status check still waiting for a server that does not answer would
    // hold the end of the process in the client library's exit handlers for
    // up to its time limit. Everything of ours has been closed and written
    // by now; the check's answer goes nowhere.
    if (TMainForm::StatusChecksRunning() > 0 || ServerWatch::probesRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

int TProgram::RunWindowOrSwitches()
{
    SetUpApplication(m_commandLineMode);

    try {
        TMainForm form(m_arguments);
        // A signal ends the program the ordinary way: through the window.
        const QPointer<TMainForm> target(&form);
        SignalWatch::setHandler([target](int signal) {
            if (target)
                target->EndOnSignal(signal);
        });
        // A server that stops answering ends an unattended run, or a window
        // that is ending anyway, at once with what may be left; the window
        // that goes on gives the operation up and says so.
        const bool commandLineMode = m_commandLineMode;
        ServerWatch::setSilenceHandler(
            [target, commandLineMode](const QString &, const QString &text) {
                if (commandLineMode || TMainForm::EndingProgram())
                    SignalWatch::endNow(TMainForm::SilenceEndLine(text), 1);
                QMetaObject::invokeMethod(
                    qApp,
                    [target, text] {
                        if (target)
                            target->ServerStoppedAnswering(text);
                    },
                    Qt::QueuedConnection);
            });
        // Past the window's life a signal ends the program at once.
        const auto release = qScopeGuard([] {
            SignalWatch::setHandler({});
            ServerWatch::setSilenceHandler({});
        });
        form.FormCreate();
        // An unattended run tells its caller (a scheduler, a script) whether
        // every switch succeeded.
        if (m_commandLineMode)
            return form.ExitCode();
        if (form.Terminated() || !form.ShowMainForm())
            return 0;
        // The window's own end is the ordinary one; one forced by a signal
        // is not (the line set at start holds till then).
        form.show();
        QApplication::exec();
        SignalWatch::setForcedEnd(QString(), 0);
    } catch (const std::bad_alloc &) {
        Platform::messageBox(Msg(102), Platform::applicationTitle(), Platform::MbIconError);
    } catch (const std::exception &e) {
        Platform::messageBox(QString::fromUtf8(e.what()), Platform::applicationTitle(),
                             Platform::MbIconError);
    }
    return m_commandLineMode ? 1 : 0;
}
