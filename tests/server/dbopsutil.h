#pragma once

// Shared steps of the database operation tests: databases made with isql on
// the fixture's server, a log file of the test's own, and the state of the
// shared report window.

#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/databaseheader.h"
#include "db/dbdata.h"
#include "db/prreportform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace DbOps {

using namespace Qt::Literals::StringLiterals;

// A description of `database` on `host` (empty for a local one) as the tests
// of whole runs write it: UTF8, dialect 3, pages of 8192 bytes, copies to
// "base.fbk", restores that replace.
inline TDBInfo description(const QString &text, const QString &host, const QString &database,
                           const QString &password)
{
    TDBInfo info;
    info.Description = text;
    info.Server = host;
    info.Protocol = host.isEmpty() ? QString() : u"TCP"_s;
    info.Database = database;
    info.SetPassword(password);
    info.CharSet = u"UTF8"_s;
    info.Dialect = 3;
    info.PageSize = 8192;
    info.BackupFile = u"base.fbk"_s;
    info.RestoreOptions = TRestoreOption::Replace | TRestoreOption::CreateNewDB;
    return info;
}

// Writes a settings file as the program itself would; false when it cannot.
inline bool writeSettings(const QString &fileName, const std::vector<TDBInfo> &databases,
                          const QList<QPair<QString, QString>> &accounts = {},
                          int activeDB = 0)
{
    TConfigData config;
    config.SaveOnExit = false;
    config.Configured = true;
    config.Databases = databases;
    config.Accounts.clear();
    for (const auto &account : accounts)
        config.SetAccount(account.first, account.second);
    config.ActiveDB = activeDB;
    return config.SaveSettings(fileName);
}

inline QString adminPassword()
{
    return TestServer::info().password;
}

inline QString server()
{
    return TestServer::serverText();
}

// Runs an isql script as SYSDBA (no database named: the script connects or
// creates); returns the exit code, the output in *log.
inline int runIsqlScript(const QString &script, QString *log = nullptr)
{
    return TestServer::runTool(u"isql-fb"_s,
                               {u"-q"_s, u"-b"_s, u"-user"_s, TestServer::info().user,
                                u"-password"_s, adminPassword(), u"-ch"_s, u"UTF8"_s},
                               log, script.toUtf8());
}

// A database on the fixture's server with `sql` (statements ended by ";")
// run in it; its path as the server sees it.
inline QString makeDatabase(const QString &prefix, const QString &sql = QString(),
                            int pageSize = 4096)
{
    const QString path = TestServer::freshPath(prefix);
    const QString script = u"create database '%1' page_size %2 default character set UTF8;\n"_s
                               .arg(TestServer::connectionString(path))
                               .arg(pageSize) +
                           sql + u"\ncommit;\n"_s;
    QString log;
    if (runIsqlScript(script, &log) != 0)
        qWarning("isql could not make %s: %s", qPrintable(path), qPrintable(log));
    return path;
}

// One value that isql prints for `select`, blanks trimmed; empty when the
// database cannot be reached.
inline QString queryValue(const QString &path, const QString &select)
{
    QString output;
    if (TestServer::runIsql(path, u"set heading off;\n"_s + select + u";\n"_s, &output) != 0)
        return QString();
    return output.trimmed();
}

inline bool databaseAnswers(const QString &path)
{
    return queryValue(path, u"select 1 from rdb$database"_s) == u"1"_s;
}

// How many rows `table` of the database at `path` holds, told by a
// connection of the test's own.
inline QString rows(const QString &path, const QString &table = u"MARK"_s)
{
    return queryValue(path, u"select count(*) from "_s + table);
}

// The database's shutdown mode as the server reports it: 0 when it is on
// line for everybody.
inline QString shutdownMode(const QString &path)
{
    return queryValue(path, u"select mon$shutdown_mode from mon$database"_s);
}

// The bytes of the file at `path`, or "<missing>" where it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The names of the files in `folder`, hidden ones too, in order.
inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The header of the database at `path` on the fixture's server, as the
// server's service reports it; an empty one where it cannot be read.
inline TDatabaseHeader headerOf(const QString &path)
{
    try {
        return TDatabaseHeader::read(TestServer::serverText(), u"TCP"_s,
                                     TestServer::info().password, path);
    } catch (const std::exception &) {
        return {};
    }
}

// Runs gbak through the fixture's service manager as SYSDBA; its exit code,
// the output in *output.
inline int gbak(const QStringList &arguments, QString *output = nullptr)
{
    return TestServer::runTool(u"gbak"_s,
                               QStringList{u"-se"_s, TestServer::serviceName(), u"-user"_s,
                                           TestServer::info().user, u"-password"_s,
                                           TestServer::info().password} +
                                   arguments,
                               output);
}

// Restores a copy into a new database and counts the rows of `table`;
// empty when the copy does not restore.
inline QString restoredRows(const QString &backupFile, const QString &table = u"MARK"_s)
{
    const QString target = TestServer::freshPath(u"check"_s);
    QString output;
    if (gbak({u"-c"_s, backupFile, target}, &output) != 0) {
        qWarning("%s", qPrintable(output));
        return QString();
    }
    return queryValue(target, u"select count(*) from "_s + table);
}

// The table count of the user tables: a fingerprint of a database's content.
inline QString userTables(const QString &path)
{
    return queryValue(path, u"select count(*) from rdb$relations where rdb$system_flag = 0"_s);
}

// Attachments to the database other than the asking one's.
inline int otherAttachments(const QString &path)
{
    return queryValue(path, u"select count(*) from mon$attachments where mon$system_flag = 0 and "
                            "mon$attachment_id <> current_connection"_s)
        .toInt();
}

// An isql session as another administrator keeps it open: attached from its
// start until finish(), statements fed one at a time. Its output is read at
// the end.
class HeldSession
{
public:
    // Connects to `connection` ("host/port:path", or a path for an embedded
    // session with `environment` naming its lock folder) as SYSDBA.
    bool start(const QString &connection, const QString &password,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QStringList arguments{u"-q"_s, u"-user"_s, u"SYSDBA"_s};
        if (!password.isEmpty())
            arguments << u"-password"_s << password;
        arguments << connection;
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(u"isql-fb"_s, arguments);
        return m_process.waitForStarted(10000);
    }
    void send(const QString &sql) { m_process.write((sql + u'\n').toUtf8()); }
    // Waits until the session has printed `text`; false when it ends or
    // `milliseconds` pass first. What it printed is kept for finish().
    bool waitFor(const QString &text, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            m_output += m_process.readAll();
            if (QString::fromUtf8(m_output).contains(text))
                return true;
            if (clock.elapsed() > milliseconds || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
    }
    // Ends the session (after a last commit) and returns all it printed.
    QString finish()
    {
        send(u"commit;\nquit;"_s);
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        return QString::fromUtf8(m_output + m_process.readAll());
    }
    ~HeldSession()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// An application beside the run: commits one MARK row after another (numbers
// counting up from `first`) for as long as it runs, and comes back whenever
// the server sends it away or refuses it. With `reconnect` it attaches anew
// for every row, as a pool of short connections does. Keeps the number of
// every row whose commit the server confirmed, and the number of the first
// row whose attempt failed (0 while none did).
class Writer
{
public:
    Writer(const QString &connection, const QString &user, const QString &password, int first,
           bool reconnect)
        : m_next(first)
        , m_thread([=, this] { run(connection, user, password, reconnect); })
    {
    }
    ~Writer() { stop(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    QList<int> committed() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_committed;
    }
    int firstFailed() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_firstFailed;
    }
    // The first row whose attempt begins after this moment: an attempt
    // under way now (its commit may be on the wire) began before it.
    int nextRow() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_attempting ? m_next + 1 : m_next;
    }
    // The rows committed after the first failure.
    QList<int> committedAfterAFailure() const
    {
        const QMutexLocker lock(&m_mutex);
        QList<int> after;
        for (const int n : m_committed) {
            if (m_firstFailed != 0 && n > m_firstFailed)
                after.append(n);
        }
        return after;
    }

private:
    void run(const QString &connection, const QString &user, const QString &password,
             bool reconnect)
    {
        while (!m_stop) {
            TIBDatabase database;
            TIBTransaction transaction;
            transaction.SetDefaultDatabase(&database);
            try {
                {
                    const QMutexLocker lock(&m_mutex);
                    m_attempting = true;
                }
                database.SetDatabaseName(connection);
                database.SetParams({u"user_name="_s + user, u"password="_s + password});
                database.Open();
                TIBSQL insert;
                insert.SetDatabase(&database);
                insert.SetTransaction(&transaction);
                do {
                    insert.SetSQL(u"insert into mark (n) values (%1)"_s.arg(m_next));
                    insert.ExecQuery();
                    transaction.Commit();
                    const QMutexLocker lock(&m_mutex);
                    m_committed.append(m_next++);
                    // The next row's attempt is under way from here, when
                    // the connection stays.
                    m_attempting = !reconnect;
                } while (!m_stop && !reconnect);
                database.Close();
            } catch (const std::exception &) {
                // Sent away or refused: come back a little later.
                {
                    const QMutexLocker lock(&m_mutex);
                    if (m_firstFailed == 0)
                        m_firstFailed = m_next;
                    ++m_next;
                    m_attempting = false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    std::atomic<bool> m_stop = false;
    mutable QMutex m_mutex;
    QList<int> m_committed;
    int m_firstFailed = 0;
    int m_next;
    bool m_attempting = false;
    std::thread m_thread;
};

// The numbers of `committed` that the output of a query of one number per
// row lacks. A row whose commit the server carried out but whose answer
// never reached the writer (its connection cut) may be there too.
inline QList<int> missingRows(const QList<int> &committed, const QString &output)
{
    QSet<int> present;
    static const QRegularExpression space(u"\\s+"_s);
    for (const QString &word : output.split(space, Qt::SkipEmptyParts)) {
        bool number = false;
        const int n = word.toInt(&number);
        if (number)
            present.insert(n);
    }
    QList<int> missing;
    for (const int n : committed) {
        if (!present.contains(n))
            missing.append(n);
    }
    return missing;
}

// A log file that lives as long as the object.
class TestLog
{
public:
    TestLog() { m_log.SetFileName(m_dir.filePath(u"velmo.log"_s)); }

    QString text() const
    {
        QFile file(m_dir.filePath(u"velmo.log"_s));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
    void clear() { QFile::remove(m_dir.filePath(u"velmo.log"_s)); }

private:
    QTemporaryDir m_dir;
    TLogData m_log;
};

// Hides the shared report window after a test, so that the next one starts
// a fresh log.
inline void closeReport()
{
    if (PrReportForm) {
        PrReportForm->SetRunning(false);
        PrReportForm->hide();
    }
}

inline QStringList reportLines()
{
    return PrReportForm ? PrReportForm->reportLines() : QStringList();
}

// Creates a database at `path` on the fixture's server and runs `sql` in it;
// isql's exit code (its output goes to the test's warnings on failure).
inline int createDatabaseAt(const QString &path, const QString &sql = QString(),
                            int pageSize = 8192)
{
    const QString script = u"create database '%1' page_size %2 default character set UTF8;\n"_s
                               .arg(TestServer::connectionString(path))
                               .arg(pageSize) +
                           sql + u"\ncommit;\n"_s;
    QString log;
    const int rc = runIsqlScript(script, &log);
    if (rc != 0)
        qWarning("%s", qPrintable(log));
    return rc;
}

// A table T of 20000 rows of 90 characters: enough data pages that a few
// broken ones are found among them, and mended.
inline QString manyRowsSql()
{
    return u"create table t (id integer not null primary key, s varchar(100));\n"
           "set term ^;\n"
           "execute block as declare i int = 0; begin\n"
           "  while (i < 20000) do begin\n"
           "    insert into t values (:i, rpad('x', 90, 'y')); i = i + 1;\n"
           "  end\n"
           "end^\n"
           "set term ;^\n"_s;
}

// A table MARK of one row and 300 empty tables: a backup of it talks a lot
// (hundreds of verbose lines) and takes a moment.
inline QString manyTablesSql()
{
    return u"create table mark (n integer);\n"
           "insert into mark values (1);\n"
           "commit;\n"
           "set term ^;\n"
           "execute block as declare i integer = 0; begin\n"
           "  while (i < 300) do begin\n"
           "    execute statement 'create table t' || :i ||\n"
           "      ' (a integer, b varchar(20), c integer, d integer)';\n"
           "    i = i + 1;\n"
           "  end\n"
           "end^\n"
           "set term ;^"_s;
}

// The user who stands for "another local user" in the tests: nobody.
constexpr uid_t OtherUser = 65534;

// Gives the file `path` to the other user, open to all (0666), as a
// database of a team's shared folder may be; `before` gets its state.
inline bool giveToOtherUser(const QByteArray &path, struct stat *before)
{
    return ::chown(path.constData(), OtherUser, gid_t(OtherUser)) == 0 &&
           ::chmod(path.constData(), 0666) == 0 && ::stat(path.constData(), before) == 0;
}

// Why `path` is not a new file (another inode than `before`) that still
// belongs to the other user, open to all; empty when it is.
inline QString notReplacedKeepingOwner(const QByteArray &path, const struct stat &before)
{
    struct stat after {};
    if (::stat(path.constData(), &after) != 0)
        return u"the file is gone"_s;
    if (after.st_ino == before.st_ino)
        return u"the file was not replaced"_s;
    if ((after.st_mode & 07777) != 0666 || after.st_uid != OtherUser ||
        after.st_gid != gid_t(OtherUser))
        return u"the new file is %1:%2, mode %3"_s.arg(after.st_uid)
            .arg(after.st_gid)
            .arg(after.st_mode & 07777, 0, 8);
    return QString();
}

// Sets the SQL dialect of the database at `path` with gfix, as its owner
// would; gfix's exit code (its output goes to the test's warnings on
// failure).
inline int setDialect(const QString &path, int dialect)
{
    QString output;
    const int rc = TestServer::runTool(u"gfix"_s,
                                       {u"-sql_dialect"_s, QString::number(dialect), u"-user"_s,
                                        TestServer::info().user, u"-password"_s,
                                        TestServer::info().password,
                                        TestServer::connectionString(path)},
                                       &output);
    if (rc != 0)
        qWarning("%s", qPrintable(output));
    return rc;
}

// Breaks `count` data pages spread over a database file of `pageSize`
// pages: the record index of each page points outside the page, which a
// validation reports as one data page error per page.
inline bool damageDataPages(const QString &path, int pageSize, int count = 1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    QList<qsizetype> dataPages;
    for (qsizetype page = 0; (page + 1) * pageSize <= bytes.size(); ++page) {
        if (bytes.at(page * pageSize) == 5) // page type: data page
            dataPages.append(page);
    }
    if (dataPages.size() < 2 * count + 1)
        return false;
    for (int i = 1; i <= count; ++i) {
        const qsizetype offset = dataPages.at(dataPages.size() * i / (count + 1)) * pageSize;
        // Page header (16 bytes), sequence (4), relation (2), record count
        // (2), then one offset/length pair per record.
        for (int record = 0; record < 5; ++record) {
            const qsizetype entry = offset + 24 + 4 * record;
            qToLittleEndian<quint16>(quint16(4000 + record), bytes.data() + entry);
            qToLittleEndian<quint16>(quint16(900), bytes.data() + entry + 2);
        }
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// Scrambles `count` index pages (b-tree pages) of user tables in the middle
// of a database file of `pageSize` pages. A repair cannot mend them: a
// validation finds index page errors before the repair and after it. The
// system tables' indexes stay whole, so that the database still opens.
inline bool damageIndexPages(const QString &path, int pageSize, int count = 3)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    QList<qsizetype> indexPages;
    for (qsizetype page = 0; (page + 1) * pageSize <= bytes.size(); ++page) {
        // Page type 7, an index b-tree page; its table's number follows the
        // page header (16 bytes), the two siblings and the prefix total.
        const qsizetype offset = page * pageSize;
        if (bytes.at(offset) == 7 &&
            qFromLittleEndian<quint16>(bytes.constData() + offset + 28) >= 128)
            indexPages.append(page);
    }
    if (indexPages.size() < 2 * count)
        return false;
    for (qsizetype i = indexPages.size() / 2; i < indexPages.size() / 2 + count; ++i) {
        const qsizetype offset = indexPages.at(i) * pageSize;
        for (qsizetype at = 40; at < pageSize; at += 7)
            bytes[offset + at] = char(0xFF);
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace DbOps
