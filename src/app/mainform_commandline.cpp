// The unattended run of the command-line switches.
#include "mainform.h"

#include "commandlinedata.h"
#include "logcapture.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "config/settingsfile.h"
#include "db/dbdata.h"
#include "dbclient/ibservice.h"
#include "dbclient/serverwatch.h"
#include "platform/programfile.h"
#include "platform/signalwatch.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

void writeLine(std::FILE *stream, const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stream);
    std::fflush(stream);
}

// One line of a catalogue text that has line breaks in it.
QString oneLine(QString text)
{
    return text.replace(u'\n', u' ');
}

bool startsWithCatalogueText(const QString &text)
{
    for (int i = 0; i < MessageCount; ++i) {
        const QString message = oneLine(Msg(i));
        if (!message.isEmpty() && text.startsWith(message))
            return true;
    }
    return false;
}

// The line that tells that a signal ended the run before `operation` (the
// switch that ran; the run as a whole when empty) was done.
QString interruptedLine(const QString &operation)
{
    return operation.isEmpty() ? u"Работа программы прервана."_s
                               : u"Операция \"%1\" прервана."_s.arg(operation);
}

// What a run whose every switch was done says when a signal came all the
// same: the signal changed nothing.
QString completedLine()
{
    return u"Все операции выполнены; полученный сигнал ни одну из них не прервал."_s;
}

// Why -R did not run after a -B of the same run that failed.
QString skippedRestoreLine()
{
    return u"%1 не выполнялось: резервное копирование в этом же запуске не удалось, а "
           "восстановление из прежней копии вернуло бы базу данных к прошлому состоянию и "
           "потеряло бы все, что внесено после нее."_s.arg(Msg(35));
}

QString signalSuffix()
{
    return u" ("_s + SignalWatch::signalName(SignalWatch::received()) + u')';
}

// Told once, by the run itself or by the forced end if the run cannot end
// in time.
void tellInterrupted(const QString &operation)
{
    SignalWatch::tellEnd(interruptedLine(operation), signalSuffix());
}

// Runs one switch. A failure is written to standard error as one line: the
// catalogue text of the switch and the reason, which the drivers have
// logged meanwhile (taken as they were logged, not read back from the file,
// which other runs share). A switch that fails after a signal is told as
// interrupted instead. Exceptions end the switch as a failure, never the
// run.
bool runSwitch(const QString &title, const QString &failure, const std::function<bool()> &work)
{
    const TLogCapture capture(LogData);
    QString exception;
    bool done = false;
    try {
        done = work();
    } catch (const std::exception &e) {
        exception = QString::fromUtf8(e.what());
    } catch (...) {
        exception = Msg(102);
    }
    // Done is done, also when a signal came meanwhile.
    if (done)
        return true;
    if (SignalWatch::received()) {
        tellInterrupted(title);
        return false;
    }
    if (!exception.isEmpty())
        logLine(failure + u' ' + exception);
    QStringList reasons = capture.lines();
    if (reasons.isEmpty()) {
        // The driver had nothing to add: the failure is still told.
        reasons.append(failure);
        logLine(failure);
    }
    // A driver's line starts with the catalogue text of what failed; a bare
    // reason (an error of the server) gets the switch's own.
    QString text = reasons.join(u' ');
    if (!startsWithCatalogueText(text))
        text = failure + u' ' + text;
    writeLine(stderr, text);
    return false;
}

// Loads the settings file of -CF; the file must exist and be a settings
// document, since running the other switches on the start-up configuration
// instead would act on databases nobody asked for.
bool loadSettings(const QString &value)
{
    const QString file = value.isEmpty() ? TConfigData::defaultFileName() : value;
    const QFileInfo info(file);
    QString reason;
    if (!info.exists() || info.isDir())
        reason = FormatMsg(98, file);
    else if (!info.isReadable())
        reason = oneLine(FormatMsg(5, file));
    else if (ConfigData->ReadSettings(file) != SettingsLoad::Loaded)
        reason = oneLine(FormatMsg(90, file));
    if (reason.isEmpty())
        return true;
    logLine(Msg(0) + u' ' + reason);
    return false;
}

// A switch the program does not know is most likely a typing error, and an
// argument that is no switch at all a path typed in the wrong place; running
// the others, or nothing, and ending well would let a scheduled job that does
// nothing look healthy. Every one is told, and nothing runs.
bool unknownSwitches(const TCommandLineData &options)
{
    bool found = false;
    const auto tell = [&found](const QString &argument) {
        const QString text = u"Неизвестный ключ командной строки: "_s + argument;
        logLine(text);
        writeLine(stderr, text);
        found = true;
    };
    for (qsizetype i = 0; i < options.Options.count(); ++i) {
        const QString name = options.Options.nameAt(i);
        const bool known =
            std::any_of(CommandLineSwitches.begin(), CommandLineSwitches.end(),
                        [&name](const TCommandLineSwitch &known) {
                            return name.compare(QStringView(known.name), Qt::CaseInsensitive) == 0;
                        });
        if (!known)
            tell(TCommandLineData::OptionPrefix + name);
    }
    for (const QString &stray : options.Strays)
        tell(stray);
    return found;
}

} // namespace

void TMainForm::ExecuteCommandLine()
{
    const TCommandLineData &options = *CommandLineData;
    // A run that failed has said why; a signal after that changes nothing.
    const auto failedRun = [this] {
        m_exitCode = 1;
        SignalWatch::setForcedEnd(QString(), 1);
    };
    if (unknownSwitches(options)) {
        failedRun();
        return;
    }
    // A signal cancels the running switch (EndOnSignal) and no further one
    // runs; a run that cannot end in time still leaves its line.
    SignalWatch::setForcedEnd(interruptedLine(QString()), 1);
    bool failed = false;
    bool begun = false;
    // Whether the switch ran to its end.
    const auto run = [&failed, &begun](const QString &title, const QString &failure,
                                       const std::function<bool()> &work) {
        if (SignalWatch::received()) {
            // Stopped before it did anything at all, the run as a whole was.
            tellInterrupted(begun ? title : QString());
            failed = true;
            return false;
        }
        begun = true;
        SignalWatch::setForcedEnd(interruptedLine(title), 1);
        SetRunningTitle(title);
        const bool done = runSwitch(title, failure, work);
        if (!done)
            failed = true;
        SetRunningTitle(QString());
        SignalWatch::setForcedEnd(interruptedLine(QString()), 1);
        return done;
    };

    if (options.HasOption(u"CF"_s)) {
        run(u"Загрузка настроек программы"_s, Msg(0),
            [&] { return loadSettings(options.OptionValue(u"CF"_s)); });
        m_settingsFile = options.OptionValue(u"CF"_s);
        if (failed) {
            failedRun();
            return;
        }
    }

    // -DB chooses the database of every switch after it; when it names none,
    // those switches would act on another database than the one asked for.
    bool databaseChosen = true;
    if (options.HasOption(u"DB"_s)) {
        const QString description = options.OptionValue(u"DB"_s);
        run(u"Выбор базы данных"_s, Msg(17), [&] {
            for (std::size_t i = 0; i < ConfigData->Databases.size(); ++i) {
                if (ConfigData->Databases[i].Description == description) {
                    ConfigData->ActiveDB = int(i);
                    return true;
                }
            }
            logLine(Msg(17) + u" \""_s + description + u'"');
            databaseChosen = false;
            return false;
        });
    }

    // Every switch that works on a database needs one. Its server is
    // watched from the first request to the last: a server that stops
    // answering ends the run.
    const auto withDatabase = [this](const std::function<bool(TDBInfo *)> &work) {
        return [this, work] {
            TDBInfo *info = CurrentDBInfo();
            if (!info) {
                logLine(Msg(59));
                return false;
            }
            std::optional<ServerWatch::TWatch> watch;
            if (TDBData::GetProtocol(info->Protocol) == TProtocol::TCP) {
                try {
                    watch.emplace(
                        TIBCustomService::ServiceManagerName(info->Server, TProtocol::TCP),
                        u"SYSDBA"_s, info->GetPassword());
                } catch (const std::exception &) {
                    // A password that does not decode fails the switch
                    // before anything waits for the server.
                }
            }
            return work(info);
        };
    };

    if (databaseChosen && options.HasOption(u"CB"_s)) {
        const QString script = options.OptionValue(u"CB"_s);
        run(Msg(104), Msg(19),
            withDatabase([this, &script](TDBInfo *) { return CreateDB(script); }));
    }
    if (databaseChosen && options.HasOption(u"CA"_s)) {
        run(Msg(111), Msg(75), withDatabase([this](TDBInfo *) {
                int added = 0;
                int modified = 0;
                return CreateAccounts(added, modified);
            }));
    }
    bool backedUp = true;
    if (databaseChosen && options.HasOption(u"B"_s)) {
        const QString file = options.OptionValue(u"B"_s);
        backedUp = run(Msg(105), Msg(96), withDatabase([this, &file](TDBInfo *info) {
                           return !BackupDB(info, file, false, true).isEmpty();
                       }));
    }
    if (databaseChosen && options.HasOption(u"R"_s) && !backedUp && !SignalWatch::received()) {
        // The copy the restore would read is older than the database: what
        // was committed since would be gone.
        const QString text = skippedRestoreLine();
        logLine(text);
        writeLine(stderr, text);
    } else if (databaseChosen && options.HasOption(u"R"_s)) {
        const QString file = options.OptionValue(u"R"_s);
        run(Msg(106), Msg(31),
            withDatabase([this, &file](TDBInfo *info) { return RestoreDB(info, file, true); }));
    }
    if (options.HasOption(u"H"_s) && !SignalWatch::received())
        ShowCommandLineHelp();

    // A signal changes nothing that was done: the run fails only when a
    // switch did not run to its end.
    if (!failed && SignalWatch::received())
        SignalWatch::tellEnd(completedLine(), signalSuffix());
    m_exitCode = failed ? 1 : 0;
    // From here on a signal ends the process with this outcome.
    SignalWatch::setForcedEnd(failed ? QString() : completedLine(), m_exitCode);
}

void TMainForm::ShowCommandLineHelp()
{
    writeLine(stdout,
              CommandLineHelpText(QFileInfo(ProgramFile::path()).fileName()));
}
