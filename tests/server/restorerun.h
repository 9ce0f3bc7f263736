#pragma once

// Whole runs of the built program against a private Firebird server of the
// test's own, as an administrator runs them from a scheduler, with the
// server's tools to judge what they did.

#include "dbopsutil.h"
#include "testserver.h"

#include "config/dbinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace RestoreRun {

using namespace Qt::Literals::StringLiterals;

inline QString binary()
{
    return qEnvironmentVariable("VELMO_BINARY");
}

struct Run
{
    int exitCode = -1; // -1: no normal exit
    QString err;
    int signal = 0;    // the signal that ended it, if one did

    QStringList errorLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
    QString describe() const
    {
        return (signal ? u"ended by signal %1, "_s.arg(signal) : QString()) +
               u"exit %1, stderr: %2"_s.arg(exitCode).arg(err);
    }
};

// The program as a scheduler starts it: no display, no credentials from the
// environment.
inline void startVelmo(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s,
                                u"ISC_USER"_s, u"ISC_PASSWORD"_s})
        env.remove(name);
    process.setProcessEnvironment(env);
    process.start(binary(), arguments);
}

inline Run finish(QProcess &process)
{
    Run run;
    // Ended already while something else ran the event loop: waiting would
    // answer false.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(300000))
        return run;
    const bool normal = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = normal ? process.exitCode() : -1;
    // On a crash Qt gives the signal as the exit code.
    run.signal = normal ? 0 : process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline Run runVelmo(const QStringList &arguments)
{
    QProcess process;
    startVelmo(process, arguments);
    return finish(process);
}

inline QString logText()
{
    QFile file(binary() + u".except"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A server to run against: the fixture's, or a private one of a test.
struct Server
{
    QString host; // "127.0.0.1/PORT"
    QString password;
    QString pid;

    // The server this test restores on, started by the test itself. Copies
    // cut short make the server's restore end early, and a Firebird 3 server
    // can abort when such a restore ends while validations of other
    // databases run on it: the shared server of the other tests is kept out
    // of that.
    static Server &ours()
    {
        static Server server;
        return server;
    }

    int isql(const QString &path, const QString &sql, QString *output = nullptr) const
    {
        return TestServer::runTool(u"isql-fb"_s,
                                   {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                    password, u"-ch"_s, u"UTF8"_s, host + u':' + path},
                                   output, sql.toUtf8());
    }
    QString value(const QString &path, const QString &select) const
    {
        QString output;
        if (isql(path, u"set heading off;\n"_s + select + u";\n"_s, &output) != 0)
            return QString();
        return output.trimmed();
    }
    QString rows(const QString &path) const { return value(path, u"select count(*) from mark"_s); }
    // 0 when the database is on line for everybody.
    QString shutdownMode(const QString &path) const
    {
        return value(path, u"select mon$shutdown_mode from mon$database"_s);
    }
    // A full validation finds nothing.
    bool validates(const QString &path, QString *output) const
    {
        return TestServer::runTool(u"gfix"_s,
                                   {u"-v"_s, u"-full"_s, u"-n"_s, u"-user"_s, u"SYSDBA"_s,
                                    u"-password"_s, password, host + u':' + path},
                                   output) == 0 &&
               output->trimmed().isEmpty();
    }
    int gbak(const QStringList &arguments, QString *output = nullptr) const
    {
        return TestServer::runTool(u"gbak"_s,
                                   QStringList{u"-se"_s, host + u":service_mgr"_s, u"-user"_s,
                                               u"SYSDBA"_s, u"-password"_s, password} +
                                       arguments,
                                   output);
    }
    // A database with `rows` MARK rows.
    bool create(const QString &path, int rows) const
    {
        QString output;
        const QString script =
            u"create database '%1' page_size 8192 default character set UTF8;\n"
            "create table mark (n integer not null primary key, txt varchar(100));\n"
            "commit;\n"
            "set term ^;\n"
            "execute block as declare i integer = 0; begin\n"
            "  while (i < %2) do begin\n"
            "    insert into mark values (:i, rpad('строка ' || :i, 80, '.')); i = i + 1;\n"
            "  end\n"
            "end^\n"
            "set term ;^\n"
            "commit;\n"_s.arg(host + u':' + path)
                .arg(rows);
        const int rc = TestServer::runTool(u"isql-fb"_s,
                                           {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s,
                                            u"-password"_s, password, u"-ch"_s, u"UTF8"_s},
                                           &output, script.toUtf8());
        if (rc != 0)
            qWarning("%s", qPrintable(output));
        return rc == 0;
    }
};

inline TDBInfo description(const Server &server, const QString &database)
{
    return DbOps::description(u"Основная"_s, server.host, database, server.password);
}

inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What a restore into `database` left beside it.
inline QStringList stagedLeftovers(const QString &database)
{
    const QFileInfo info(database);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + u".restore-*"_s}, QDir::Files | QDir::Hidden);
}

// The complete restores that runs into `database` kept beside it.
inline QStringList keptRestores(const QString &database)
{
    const QFileInfo info(database);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + u".kept-*"_s}, QDir::Files | QDir::Hidden);
}

inline bool runScript(const QString &script, const QStringList &arguments, QString *output)
{
    return TestServer::runTool(qEnvironmentVariable("VELMO_SOURCE_DIR") + u"/scripts/"_s + script,
                               arguments, output) == 0;
}

// Whether the server started in `dir` still runs. When it has ended, the end
// of its log goes to the test's output: a Firebird server that aborts takes
// every later test of the program with it, and the log says why.
inline bool serverRuns(const Server &server, const QString &dir)
{
    if (server.pid.isEmpty() || ::kill(pid_t(server.pid.toLongLong()), 0) == 0)
        return true;
    QFile log(dir + u"/server.log"_s);
    if (log.open(QIODevice::ReadOnly))
        qWarning("the server has ended; the end of its log:\n%s",
                 log.readAll().right(4000).constData());
    return false;
}

// A private server in `dir` (emptied first).
inline bool startServer(const QString &dir, Server &server)
{
    QString output;
    if (!runScript(u"fbserver.sh"_s, {u"start"_s, dir}, &output))
        return false;
    QHash<QString, QString> env;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            env.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    server = {env.value(u"FB_HOST"_s) + u'/' + env.value(u"FB_PORT"_s),
              env.value(u"FB_PASSWORD"_s), env.value(u"FB_PID"_s)};
    return !server.password.isEmpty();
}


} // namespace RestoreRun
