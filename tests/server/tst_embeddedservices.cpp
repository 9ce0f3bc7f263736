/*
 * Runs backup and restore through TIBBackupService and TIBRestoreService with the engine inside
 * the test process, and reads the databases with isql-fb run without a host. initTestCase has to
 * run first: it makes a lock folder inside the temporary directory and points FIREBIRD_LOCK at it.
 * The backup test creates a source database and backs it up to a file. It then restores that file
 * to a copy and compares what the same queries return from the source and from the copy.
 */
#include "servicetestutil.h"

#include "dbclient/iberror.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace ServiceTest;

// Backup and restore with the engine in our own process: a path without a
// host and the service manager "service_mgr". The files live in a folder of
// their own, which the fixture's server never opens.
class TestEmbeddedServices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The caller's arguments follow the fixed options, and the SQL is handed to the tool as UTF-8
    // bytes; the result is the tool's exit code.
    static int embeddedIsql(const QString &sql, const QStringList &arguments, QString *output)
    {
        return TestServer::runTool(u"isql-fb"_s,
                                   QStringList{u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s,
                                               u"-ch"_s, u"UTF8"_s}
                                       + arguments,
                                   output, sql.toUtf8());
    }

    static QString rows(const QString &path)
    {
        QString output;
        const int rc = embeddedIsql(
            u"select count(*), sum(id), sum(amount), max(name), count(note) from t_main;\n"
            "select count(*), sum(val), max(code) from t_side;\n"
            "select first 10 * from t_main order by id desc;\n"_s,
            {path}, &output);
        // A failure is prefixed so that its output is never taken for row data.
        return rc == 0 ? output : u"isql failed: "_s + output;
    }

    static void attachEmbedded(TIBCustomService &service)
    {
        // An empty server name with the Local protocol makes the service attach to the engine in
        // this process.
        service.SetServerName(QString());
        service.SetProtocol(TProtocol::Local);
        // The embedded engine trusts the user name it is given.
        service.SetParams({u"user_name=SYSDBA"_s, u"password=unused"_s});
        service.Attach();
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY(m_dir.isValid());
        // The engine keeps its lock files there; an ordinary user cannot
        // write the default folder.
        const QString lockDir = m_dir.filePath(u"lock"_s);
        QVERIFY(QDir().mkpath(lockDir));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lockDir));
    }

    void backupThenRestore()
    {
        const QString source = m_dir.filePath(u"source.fdb"_s);
        const QString file = m_dir.filePath(u"source.fbk"_s);
        const QString copy = m_dir.filePath(u"copy.fdb"_s);
        QString log;
        const QString create = u"create database '%1' page_size 8192 default character set UTF8;\n"_s
                                   .arg(source)
                               + sampleSchema(5000) + u"\ncommit;\n"_s;
        QVERIFY2(embeddedIsql(create, {}, &log) == 0, qPrintable(log));

        TIBBackupService backup;
        attachEmbedded(backup);
        QCOMPARE(backup.ServiceManagerName(), u"service_mgr"_s);
        backup.SetDatabaseName(source);
        backup.SetBackupFile({file});
        backup.SetVerbose(true);
        backup.ServiceStart();
        const Output backupOut = readOutput(backup);
        backup.Detach();
        // Verbose output naming T_MAIN shows that the backup really went through the table.
        QVERIFY(backupOut.lines.filter(u"T_MAIN"_s).size() > 0);
        QVERIFY(QFileInfo(file).size() > 0);

        TIBRestoreService restore;
        attachEmbedded(restore);
        restore.SetBackupFile({file});
        restore.SetDatabaseName({copy});
        restore.SetVerbose(true);
        restore.ServiceStart();
        const Output restoreOut = readOutput(restore);
        restore.Detach();
        QVERIFY(restoreOut.lines.filter(u"T_SIDE"_s).size() > 0);

        const QString original = rows(source);
        QVERIFY2(original.contains(u"имя 4999"_s), qPrintable(original));
        // The same counts, sums and ten newest rows from the restored copy prove that the data
        // survived the round trip.
        QCOMPARE(rows(copy), original);
    }

    void missingBackupFileRaises()
    {
        TIBRestoreService restore;
        attachEmbedded(restore);
        restore.SetBackupFile({m_dir.filePath(u"missing.fbk"_s)});
        restore.SetDatabaseName({m_dir.filePath(u"never.fdb"_s)});
        // readOutput is inside the try because the error can come from ServiceStart or only once
        // the output is read.
        try {
            restore.ServiceStart();
            readOutput(restore);
            QFAIL("a restore from a missing file succeeded");
        } catch (const EIBInterBaseError &e) {
            QVERIFY2(e.message().contains(u"cannot open backup file"_s), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedServices)
#include "tst_embeddedservices.moc"
