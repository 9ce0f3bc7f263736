// A server on another machine: the program runs where the server's folders
// cannot be seen (a mount namespace of its own, with an empty tmpfs over the
// server's data folder), while the server still uses them. Everything is
// judged from the server's side. The same runs with the folders in sight
// keep the roads that work through this machine's files.
#include "dbopsutil.h"
#include "testserver.h"

#include "app/backupfiles.h"
#include "app/mainform.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/databaseheader.h"
#include "db/pauseform.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Set in the copy of this program that runs with the server's folders
// hidden; the values the hidden side needs come in further variables.
constexpr char ElsewhereEnv[] = "VELMO_ELSEWHERE";

QString arg(const char *name)
{
    return qEnvironmentVariable(name);
}

QString dataDir()
{
    return TestServer::info().dataDir;
}

using DbOps::gbak;
using DbOps::restoredRows;
using DbOps::rows;
using DbOps::shutdownMode;

// A database of `count` MARK rows on the server.
QString databaseOf(const QString &prefix, int count)
{
    const QString path = TestServer::freshPath(prefix);
    const int rc = DbOps::createDatabaseAt(
        path, u"create table mark (n integer);\ncommit;\n"
              "set term ^;\n"
              "execute block as declare i integer = 0; begin\n"
              "  while (i < %1) do begin insert into mark values (:i); i = i + 1; end\n"
              "end^\n"
              "set term ;^"_s.arg(count));
    return rc == 0 ? path : QString();
}

using DbOps::filesIn;

// What a run may have left on the server: staged copies and probes in
// `folders`, staged databases beside `databases`. Only this test's own
// names: other tests work in the same data folder meanwhile.
QStringList leftovers(const QStringList &folders, const QStringList &databases = {})
{
    QStringList found;
    for (const QString &folder : folders) {
        QDirIterator it(folder, {u"*.~velmo-*"_s, u".velmo-probe-*"_s},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
    }
    for (const QString &database : databases) {
        const QFileInfo info(database);
        for (const QString &name : QDir(info.absolutePath())
                                       .entryList({info.fileName() + u".restore-*"_s,
                                                   info.fileName() + u".kept-*"_s,
                                                   info.fileName() + u".sweep*"_s},
                                                  QDir::Files | QDir::Hidden))
            found.append(name);
    }
    return found;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;

    QStringList errorLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
    QString describe() const
    {
        return u"exit %1\nstdout: %2\nstderr: %3"_s.arg(exitCode).arg(out, err);
    }
};

// Starts `program`, hiding the server's data folder unless `visible`; on
// the hidden side `planted` files (source, destination) are put where this
// machine would find them.
Run run(const QString &program, const QStringList &arguments, bool visible,
        const QProcessEnvironment &env,
        const QList<QPair<QString, QString>> &planted = {}, const QStringList &alsoHidden = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    if (visible) {
        process.start(program, arguments);
    } else {
        const auto [unshare, all] = TestServer::hidingFolders(QStringList{dataDir()} + alsoHidden,
                                                              program, arguments, planted);
        process.start(unshare, all);
    }
    Run result;
    if (!process.waitForStarted(10000) || !process.waitForFinished(300000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}


TDBInfo description(const QString &database, const QString &backupDir)
{
    TDBInfo info = DbOps::description(u"Удалённая"_s, TestServer::serverText(), database,
                                      TestServer::info().password);
    info.BackupDir = backupDir;
    return info;
}

// The main window of the hidden side, on a settings file of its own.
struct Window
{
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    Platform::MessageBoxRecorder boxes;

    explicit Window(const TDBInfo &info)
    {
        TConfigData::setDefaultFileName(dir.filePath(u"velmo.settings"_s));
        QVERIFY(DbOps::writeSettings(dir.filePath(u"velmo.settings"_s), {info}));
        form = std::make_unique<TMainForm>(QStringList{u"velmo"_s});
        form->FormCreate();
        QVERIFY(form->ShowMainForm());
    }
    ~Window()
    {
        form.reset();
        DbOps::closeReport();
        TConfigData::setDefaultFileName(QString());
    }

    QStringList texts() const
    {
        QStringList result;
        for (const auto &box : boxes.boxes())
            result.append(box.text);
        return result;
    }
};

} // namespace

// The window's part, run by a copy of this program on the hidden side; the
// server's side is judged by TestRemoteServer afterwards.
class Elsewhere : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        // Only the server has the data folder: here it is an empty disk.
        QVERIFY(filesIn(dataDir()).isEmpty());
        TPauseForm::setShowDelayLimit(1);
    }

    // Into a folder that this machine does not see: before the server writes
    // over the copy of that name the window says so, a dated name that a
    // copy has already included. "No" writes a copy under a name with the
    // date and time that no copy has. Where the server has nothing of that
    // name (its folder is missing), nothing is at risk: no question, and the
    // failure says nothing of a lost copy.
    void windowBackup()
    {
        TDBInfo info = description(arg("VELMO_DATABASE"), arg("VELMO_MISSING_FOLDER"));
        info.BackupFile = u"base.fbk"_s;
        const auto question = [](const Platform::MessageBoxRecorder::Box &box) {
            return box.flags == (Platform::MbYesNoCancel | Platform::MbIconWarning) &&
                   box.text.contains(u"прежней копии не станет"_s);
        };
        {
            Window window(info);
            window.form->Backup(nullptr);
            QCOMPARE(window.boxes.boxes().size(), 1);
            const QString failure = window.texts().constLast();
            QVERIFY2(failure.startsWith(Msg(96) + u'\n') && failure.contains(u"Ответ сервера"_s) &&
                         !failure.contains(u"может больше не быть"_s),
                     qPrintable(failure));
        }
        info.BackupDir = arg("VELMO_FOLDER");
        for (const int answer : {Platform::IdNo, Platform::IdYes}) {
            Window window(info);
            window.boxes.addAnswer(answer);
            window.form->Backup(nullptr);
            QCOMPARE(window.boxes.boxes().size(), 2);
            QVERIFY(question(window.boxes.boxes().constFirst()));
            QCOMPARE(window.texts().constLast(), Msg(32));
        }
        info.AddDateTime = true;
        {
            Window window(info);
            window.boxes.addAnswer(Platform::IdNo);
            window.form->Backup(nullptr);
            QCOMPARE(window.boxes.boxes().size(), 2);
            QVERIFY2(question(window.boxes.boxes().constFirst()),
                     qPrintable(window.texts().constFirst()));
            QCOMPARE(window.texts().constLast(), Msg(32));
        }
    }

    // A database created in a folder that the server has and this machine
    // does not see: no folder of that name is made here.
    void createInAFolderNotSeen()
    {
        QTemporaryDir scripts;
        const QString script = scripts.filePath(u"make.sql"_s);
        writeBytes(script, "create table mark (n integer);\ninsert into mark values (5);\n");
        const QString database = arg("VELMO_DATABASE");
        Window window(description(database, arg("VELMO_FOLDER")));
        QVERIFY(window.form->CreateDB(script));
        QVERIFY(!QFileInfo::exists(BackupFiles::folderPart(database)));
    }

    // The copy of a full sweep lives on this machine and travels through the
    // service connection; this machine's temporary folder is a folder the
    // server has too (under another disk), where the server must write
    // nothing.
    void fullSweep()
    {
        QCOMPARE(QDir::tempPath(), arg("VELMO_TEMP"));
        Window window(description(arg("VELMO_DATABASE"), arg("VELMO_FOLDER")));
        window.form->FullSweep(nullptr);
        QCOMPARE(window.texts(), QStringList{Msg(44)});
        // Nothing of the copy is left here either.
        QCOMPARE(QDir(QDir::tempPath()).entryList({u"velmo-*"_s}, QDir::Files), QStringList());
    }

    // A path typed in the dialog that exists only on the server.
    void windowRestoreOfATypedServerPath()
    {
        Window window(description(arg("VELMO_DATABASE"), arg("VELMO_FOLDER")));
        Platform::FileDialogRecorder dialogs;
        dialogs.setNextFileName(arg("VELMO_COPY"));
        window.form->Restore(nullptr);
        QCOMPARE(dialogs.shown().size(), 1);
        // It lists this computer's files and says so; it does not open in
        // this machine's folder of the server's name.
        const Platform::FileDialog &shown = dialogs.shown().constFirst();
        QVERIFY(!shown.FileMustExist);
        QCOMPARE(shown.Title, TMainForm::OpenDialogTitleHere);
        QCOMPARE(shown.LookInLabel, u"Файлы этого компьютера:"_s);
        QCOMPARE(shown.FileName, QString());
        QCOMPARE(shown.InitialDir, QDir::homePath());
        QCOMPARE(window.texts(), QStringList{Msg(34)});
    }
};

class TestRemoteServer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_velmo; // a copy of the program, with a log of its own here
    int m_folders = 0;

    QString settingsFile() const { return m_home.filePath(u"velmo.settings"_s); }
    QString log() const
    {
        QFile file(m_velmo + u".except"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void clearLog() const { QFile::remove(m_velmo + u".except"_s); }

    // A new folder of the server's.
    QString freshFolder(bool make = true)
    {
        const QString path =
            dataDir() + u"/remote-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(m_folders++);
        QDir(path).removeRecursively();
        if (make)
            QDir().mkpath(path);
        return path;
    }

    Run velmo(const QStringList &arguments, bool visible = false,
              const QList<QPair<QString, QString>> &planted = {},
              const QStringList &alsoHidden = {})
    {
        return run(m_velmo, arguments, visible, TestServer::headlessEnvironment(), planted,
                   alsoHidden);
    }

    // Runs one function of Elsewhere on the hidden side with `values`.
    Run elsewhere(const QString &function, const QList<QPair<QString, QString>> &values,
                  const QList<QPair<QString, QString>> &planted = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ElsewhereEnv), u"1"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        for (const auto &[name, value] : values)
            env.insert(name, value);
        return run(QCoreApplication::applicationFilePath(), {function}, false, env, planted);
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QString why;
        if (!TestServer::canHideFolders(&why))
            QSKIP(qPrintable(why));
        QVERIFY(m_home.isValid());
        TConfigData::setDefaultFileName(m_home.filePath(u"unused.settings"_s));
        m_velmo = m_home.filePath(u"velmo"_s);
        QVERIFY(QFile::copy(qEnvironmentVariable("VELMO_BINARY"), m_velmo));
    }

    void cleanupTestCase() { TConfigData::setDefaultFileName(QString()); }

    // Two runs of every form of -B. Hidden: the server writes the target
    // itself over the copy it held, and says so in the log; in sight: the
    // staged copy of this machine. Either way the folder holds the targets
    // and nothing else, and they restore.
    void backupForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("visible");
        for (const bool visible : {false, true}) {
            const char *where = visible ? "in sight" : "hidden";
            for (const char *form : {"date stamp", "weekday", "fixed name", "-B:path"})
                QTest::addRow("%s, %s", form, where) << QString::fromLatin1(form) << visible;
        }
    }

    void backupForms()
    {
        QFETCH(QString, form);
        QFETCH(bool, visible);
        const QString database = databaseOf(u"remote-bk"_s, 3);
        QVERIFY(!database.isEmpty());
        const QString folder = freshFolder();
        TDBInfo info = description(database, folder);
        info.AddDateTime = form == u"date stamp"_s;
        info.AddDayOfWeek = form == u"weekday"_s;
        QVERIFY(DbOps::writeSettings(settingsFile(), {info}));
        const bool given = form == u"-B:path"_s;
        const QString givenTarget = folder + u"/given.fbk"_s;
        const QStringList arguments{u"-CF:"_s + settingsFile(),
                                    given ? u"-B:"_s + givenTarget : u"-B"_s};
        // An earlier copy of the name the runs write, where it is known.
        const QString earlier =
            given ? givenTarget : BackupFiles::makeName(info, QDateTime::currentDateTime());
        if (form != u"date stamp"_s)
            writeBytes(earlier, "last week's copy");

        clearLog();
        for (int i = 0; i < 2; ++i) {
            const Run ran = velmo(arguments, visible);
            QVERIFY2(ran.exitCode == 0, qPrintable(ran.describe()));
        }
        const QStringList written = filesIn(folder);
        QVERIFY2(!written.isEmpty() && written.size() <= (form == u"date stamp"_s ? 2 : 1),
                 qPrintable(written.join(u" | "_s)));
        for (const QString &name : written) {
            QVERIFY2(BackupFiles::fileDate(name, u"base"_s).isValid() ||
                         folder + u'/' + name == earlier,
                     qPrintable(name));
            QCOMPARE(restoredRows(folder + u'/' + name), u"3"_s);
        }
        QCOMPARE(leftovers({folder}), QStringList());
        QCOMPARE(log().contains(u"записал сам сервер"_s), !visible);
    }

    // A folder the server does not have: the server's own refusal, nothing
    // made on either side.
    void backupIntoAMissingServerFolder()
    {
        const QString database = databaseOf(u"remote-missing"_s, 3);
        const QString folder = freshFolder(false);
        QVERIFY(DbOps::writeSettings(settingsFile(), {description(database, folder)}));
        const Run failed = velmo({u"-CF:"_s + settingsFile(), u"-B"_s});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.errorLines().size() == 1 &&
                     failed.errorLines().constFirst().startsWith(Msg(96)) &&
                     failed.err.contains(folder),
                 qPrintable(failed.describe()));
        QVERIFY(!QFileInfo::exists(folder));
    }

    // The backup folder is nearly full: a file system of 1 MB that holds a
    // good copy, and the new copy does not fit. Where this machine sees the
    // folder, the good copy stays; where it does not, the server wrote over
    // it, and standard error and the log say that it may be gone. No probe
    // is left either way.
    void nearlyFullFolder_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::newRow("in sight") << true;
        QTest::newRow("hidden") << false;
    }

    void nearlyFullFolder()
    {
        QFETCH(bool, visible);
        const QString database = TestServer::freshPath(u"remote-full"_s);
        QCOMPARE(DbOps::createDatabaseAt(
                     database, u"create table mark (n integer, note varchar(200));\ncommit;\n"
                               "set term ^;\n"
                               "execute block as declare i integer = 0; begin\n"
                               "  while (i < 20000) do begin\n"
                               "    insert into mark values (:i, uuid_to_char(gen_uuid()) ||\n"
                               "      uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()) ||\n"
                               "      uuid_to_char(gen_uuid()) || uuid_to_char(gen_uuid()));\n"
                               "    i = i + 1;\n"
                               "  end\n"
                               "end^\n"
                               "set term ;^"_s),
                 0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=1m,mode=0777"_s,
                                           u"tmpfs"_s, folder}) != 0)
            QSKIP("a small file system cannot be mounted here");
        const auto unmount = qScopeGuard([&folder] {
            // The server may still hold the failed copy open for a moment;
            // once it lets go, the file system goes.
            QProcess::execute(u"umount"_s, {u"--lazy"_s, folder});
        });
        const QString target = folder + u"/base.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, databaseOf(u"remote-good"_s, 3), target}), 0);
        const QByteArray good = [&target] {
            QFile file(target);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        QVERIFY(!good.isEmpty());
        QVERIFY(DbOps::writeSettings(settingsFile(), {description(database, folder)}));

        clearLog();
        const Run failed = velmo({u"-CF:"_s + settingsFile(), u"-B"_s}, visible, {}, {folder});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.errorLines().size() == 1 &&
                     failed.errorLines().constFirst().startsWith(Msg(96)),
                 qPrintable(failed.describe()));
        const QString mayBeGone = u"может больше не быть"_s;
        if (visible) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == good);
            QVERIFY2(!failed.err.contains(mayBeGone), qPrintable(failed.describe()));
            QCOMPARE(filesIn(folder), QStringList{u"base.fbk"_s});
        } else {
            QVERIFY2(failed.err.contains(mayBeGone), qPrintable(failed.describe()));
            QVERIFY2(log().contains(mayBeGone), qPrintable(log()));
            QVERIFY(filesIn(folder).size() <= 1);
        }
        QCOMPARE(leftovers({folder}), QStringList());
    }

    void createInAFolderNotSeen()
    {
        const QString folder = freshFolder();
        const QString database = folder + u"/made-there.fdb"_s;
        const Run made = elsewhere(u"createInAFolderNotSeen"_s,
                                   {{u"VELMO_DATABASE"_s, database}, {u"VELMO_FOLDER"_s, folder}});
        QVERIFY2(made.exitCode == 0, qPrintable(made.describe()));
        QCOMPARE(rows(database), u"1"_s);
    }

    // The server writes a copy in place where this machine cannot look: a
    // target that is the database's own file, by another name, is refused
    // before the server is asked, and nothing is said of a copy that "may be
    // gone". The database opens afterwards and validates clean.
    void backupOntoTheDatabaseOnTheHiddenRoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a hard link of the database") << u"hard link"_s;
        QTest::newRow("its own path, spelled otherwise") << u"own path"_s;
    }

    void backupOntoTheDatabaseOnTheHiddenRoad()
    {
        QFETCH(QString, name);
        const QString database = databaseOf(u"remote-hard"_s, 300);
        QVERIFY(!database.isEmpty());
        const QString folder = freshFolder();
        QString target = folder + u"/copy.fbk"_s;
        if (name == u"hard link"_s)
            QCOMPARE(::link(QFile::encodeName(database).constData(),
                            QFile::encodeName(target).constData()),
                     0);
        else
            target = QFileInfo(database).absolutePath() + u"/./"_s + QFileInfo(database).fileName();
        QVERIFY(DbOps::writeSettings(settingsFile(), {description(database, folder)}));

        clearLog();
        const Run refused = velmo({u"-CF:"_s + settingsFile(), u"-B:"_s + target});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.errorLines().size() == 1 &&
                     refused.errorLines().constFirst().startsWith(Msg(96)) &&
                     refused.err.contains(u"самой базы данных"_s),
                 qPrintable(refused.describe()));
        QVERIFY2(!refused.err.contains(u"может больше не быть"_s), qPrintable(refused.describe()));
        QVERIFY2(!log().contains(u"может больше не быть"_s), qPrintable(log()));
        QCOMPARE(rows(database), u"300"_s);
        QString output;
        QCOMPARE(TestServer::runTool(u"gfix"_s,
                                     {u"-v"_s, u"-full"_s, u"-n"_s, u"-user"_s, u"SYSDBA"_s,
                                      u"-password"_s, TestServer::info().password,
                                      TestServer::connectionString(database)},
                                     &output),
                 0);
        QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
    }

    // The server refuses the backup before it opens the target (the database
    // is shut down): the copy of that name is untouched, and nothing says it
    // may be gone; the log says that the server wrote nothing.
    void refusedBeforeWritingLosesNothing()
    {
        const QString database = databaseOf(u"remote-refused"_s, 3);
        QVERIFY(!database.isEmpty());
        const QString folder = freshFolder();
        const QString target = folder + u"/base.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, database, target}), 0);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray previous = file.readAll();
        file.close();
        const QStringList gfix{u"-user"_s, u"SYSDBA"_s, u"-password"_s, TestServer::info().password,
                               TestServer::connectionString(database)};
        QCOMPARE(TestServer::runTool(
                     u"gfix"_s, QStringList{u"-shut"_s, u"full"_s, u"-force"_s, u"0"_s} + gfix),
                 0);
        const auto online = qScopeGuard(
            [&gfix] { TestServer::runTool(u"gfix"_s, QStringList{u"-online"_s} + gfix); });
        QVERIFY(DbOps::writeSettings(settingsFile(), {description(database, folder)}));

        clearLog();
        const Run failed = velmo({u"-CF:"_s + settingsFile(), u"-B"_s});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.errorLines().size() == 1 &&
                     failed.errorLines().constFirst().startsWith(Msg(96)) &&
                     !failed.err.contains(u"может больше не быть"_s),
                 qPrintable(failed.describe()));
        QVERIFY2(!log().contains(u"может больше не быть"_s) && log().contains(u"не тронута"_s),
                 qPrintable(log()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == previous);
        QCOMPARE(leftovers({folder}), QStringList());
    }

    // Two dated backups within one minute where the folder is not seen: the
    // second has the first one's name, and the server writes over the first
    // copy in place. Stopped (SIGTERM) while the server writes, the run says
    // on standard error and in the log that the first copy may be gone,
    // unless that copy is still whole.
    void secondDatedBackupInOneMinute()
    {
        const QString database = TestServer::freshPath(u"remote-dated"_s);
        QCOMPARE(DbOps::createDatabaseAt(database, DbOps::manyTablesSql()), 0);
        const QString folder = freshFolder();
        TDBInfo info = description(database, folder);
        info.AddDateTime = true;
        QVERIFY(DbOps::writeSettings(settingsFile(), {info}));
        // Both runs within one minute: the first begins at its start.
        QTRY_VERIFY_WITH_TIMEOUT(QTime::currentTime().second() < 20, 70000);
        const QStringList arguments{u"-CF:"_s + settingsFile(), u"-B"_s};
        clearLog();
        const Run first = velmo(arguments);
        QVERIFY2(first.exitCode == 0, qPrintable(first.describe()));
        QCOMPARE(filesIn(folder).size(), 1);
        const QString target = folder + u'/' + filesIn(folder).constFirst();
        struct stat written {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &written), 0);
        const auto rewritten = [&target, &written] {
            struct stat now {};
            return ::stat(QFile::encodeName(target).constData(), &now) == 0 &&
                   (now.st_size != written.st_size ||
                    now.st_mtim.tv_sec != written.st_mtim.tv_sec ||
                    now.st_mtim.tv_nsec != written.st_mtim.tv_nsec);
        };

        QProcess second;
        second.setProcessEnvironment(TestServer::headlessEnvironment());
        const auto [unshare, all] =
            TestServer::hidingFolders(QStringList{dataDir()}, m_velmo, arguments, {});
        second.start(unshare, all);
        QVERIFY(second.waitForStarted(10000));
        // Held once the server has begun to write (it cannot finish while
        // nobody reads its verbose output), then stopped.
        QDeadlineTimer deadline(60000);
        while (!rewritten() && second.state() != QProcess::NotRunning && !deadline.hasExpired())
            QThread::usleep(200);
        const pid_t pid = pid_t(second.processId());
        ::kill(pid, SIGSTOP);
        QVERIFY2(rewritten(), "the second run did not write over the first copy");
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        QVERIFY(second.waitForFinished(60000));
        const QString err = QString::fromUtf8(second.readAllStandardError());
        if (DbOps::restoredRows(target) != u"1"_s) {
            QVERIFY2(err.contains(u"может больше не быть"_s) && err.contains(target),
                     qPrintable(err));
            QVERIFY2(log().contains(u"может больше не быть"_s), qPrintable(log()));
        }
        QCOMPARE(leftovers({folder}), QStringList());
    }

    // -R:<path> of a copy that only the server sees: the server judges it,
    // and the database becomes the copy.
    void restoreFromACopyOnTheServer()
    {
        const QString database = databaseOf(u"remote-rs"_s, 7);
        const QString source = databaseOf(u"remote-rs-source"_s, 3);
        const QString folder = freshFolder();
        const QString copy = folder + u"/only-there.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, source, copy}), 0);
        QVERIFY(DbOps::writeSettings(settingsFile(), {description(database, folder)}));

        clearLog();
        const Run restored = velmo({u"-CF:"_s + settingsFile(), u"-R:"_s + copy});
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.describe()));
        QCOMPARE(rows(database), u"3"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QCOMPARE(leftovers({folder}, {database}), QStringList());
        QVERIFY2(log().contains(u"проверяет сам сервер"_s), qPrintable(log()));
    }

    // -R without a file where this machine has a folder of the same name
    // with an older copy in it: the run refuses at once and says how to name
    // the copy; the database keeps every row and stays on line.
    void newestCopyOnlyFromTheServersFolder()
    {
        const QString database = databaseOf(u"remote-newest"_s, 25);
        const QString older = databaseOf(u"remote-older"_s, 5);
        const QString folder = freshFolder();
        const QString olderName = folder + u"/base 05-12-26 10-00.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, older, olderName}), 0);
        QCOMPARE(gbak({u"-b"_s, database, folder + u"/base 06-12-26 10-00.fbk"_s}), 0);
        // This machine's folder of that name holds the older copy alone.
        const QString planted = m_home.filePath(u"older.fbk"_s);
        QVERIFY(QFile::copy(olderName, planted));
        TDBInfo info = description(database, folder);
        info.RestoreLast = true;
        QVERIFY(DbOps::writeSettings(settingsFile(), {info}));

        const Run refused =
            velmo({u"-CF:"_s + settingsFile(), u"-R"_s}, false, {{planted, olderName}});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.errorLines().size() == 1 &&
                     refused.errorLines().constFirst().startsWith(Msg(31)) &&
                     refused.err.contains(u"-R:"_s),
                 qPrintable(refused.describe()));
        QCOMPARE(rows(database), u"25"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QCOMPARE(leftovers({folder}, {database}), QStringList());
    }

    // Without the newest copy to pick, -R names one copy whatever either
    // folder holds (the settings' file name): it goes to the server, which
    // has it, as a copy given with -R: does.
    void configuredCopyGoesToTheServer()
    {
        const QString database = databaseOf(u"remote-named"_s, 25);
        const QString source = databaseOf(u"remote-named-source"_s, 4);
        const QString folder = freshFolder();
        QCOMPARE(gbak({u"-b"_s, source, folder + u"/base.fbk"_s}), 0);
        QVERIFY(DbOps::writeSettings(settingsFile(), {description(database, folder)}));

        const Run restored = velmo({u"-CF:"_s + settingsFile(), u"-R"_s});
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.describe()));
        QCOMPARE(rows(database), u"4"_s);
        QCOMPARE(shutdownMode(database), u"0"_s);
        QCOMPARE(leftovers({folder}, {database}), QStringList());
    }

    // The full sweep where the server's folders are not seen: it works, the
    // database keeps its rows, and nothing is left in any server folder,
    // the one named like this machine's temporary folder included. An
    // application attaches for every row it writes all the while: every row
    // whose commit the server confirmed is there afterwards, and the swept
    // database has the forced writes it had (off here), though the server
    // refuses its restore's last step while others knock.
    void fullSweep()
    {
        const QString database = databaseOf(u"remote-sweep"_s, 50);
        QVERIFY(TestServer::runIsql(database, u"update mark set n = n + 1;\ncommit;\n"
                                              "create or alter user VELMO_REMOTE_WRITER "
                                              "password 'w1';\n"
                                              "grant insert, select on mark to user "
                                              "VELMO_REMOTE_WRITER;\ncommit;\n"_s) == 0);
        QCOMPARE(TestServer::runTool(u"gfix"_s, {u"-write"_s, u"async"_s, u"-user"_s,
                                                 TestServer::info().user, u"-password"_s,
                                                 TestServer::info().password,
                                                 TestServer::connectionString(database)}),
                 0);
        const QString temp = freshFolder();
        // This machine's temporary folder: made on its side too.
        const QString marker = m_home.filePath(u"marker"_s);
        writeBytes(marker, "here");
        DbOps::Writer writer(TestServer::connectionString(database), u"VELMO_REMOTE_WRITER"_s,
                             u"w1"_s, 1000000, true);
        QTRY_VERIFY_WITH_TIMEOUT(writer.committed().size() > 5, 20000);
        const Run swept = elsewhere(
            u"fullSweep"_s,
            {{u"VELMO_DATABASE"_s, database}, {u"VELMO_FOLDER"_s, freshFolder()},
             {u"TMPDIR"_s, temp}, {u"VELMO_TEMP"_s, temp}},
            {{marker, temp + u"/.marker"_s}});
        const qsizetype afterSweep = writer.committed().size();
        QTRY_VERIFY_WITH_TIMEOUT(writer.committed().size() > afterSweep + 5, 30000);
        writer.stop();
        QVERIFY2(swept.exitCode == 0, qPrintable(swept.describe()));
        QCOMPARE(DbOps::queryValue(database, u"select count(*) from mark where n <= 50"_s),
                 u"50"_s);
        QCOMPARE(DbOps::queryValue(database, u"select sum(n) from mark where n <= 50"_s),
                 u"1275"_s);
        QCOMPARE(DbOps::missingRows(writer.committed(),
                                    DbOps::queryValue(database,
                                                      u"select n from mark where n >= 1000000"_s)),
                 QList<int>());
        QCOMPARE(shutdownMode(database), u"0"_s);
        const TDatabaseHeader header =
            TDatabaseHeader::read(TestServer::serverText(), u"TCP"_s,
                                  TestServer::info().password, database);
        QVERIFY(!header.forcedWrites);
        QVERIFY(!header.readOnly);
        QCOMPARE(filesIn(temp), QStringList());
        QCOMPARE(leftovers({temp}, {database}), QStringList());
    }

    void windowBackupAndRestore()
    {
        const QString database = databaseOf(u"remote-window"_s, 3);
        const QString folder = freshFolder();
        writeBytes(folder + u"/base.fbk"_s, "an older copy");
        // Copies of the dated names of the minutes the window runs in, as an
        // earlier run of the same minute leaves them.
        TDBInfo dated = description(database, folder);
        dated.AddDateTime = true;
        QStringList earlier;
        const QDateTime now = QDateTime::currentDateTime();
        for (int minute = 0; minute < 3; ++minute) {
            earlier.append(BackupFiles::makeName(dated, now.addSecs(60 * minute)));
            writeBytes(earlier.constLast(), "an earlier copy of the minute");
        }
        const Run backup =
            elsewhere(u"windowBackup"_s, {{u"VELMO_DATABASE"_s, database},
                                          {u"VELMO_FOLDER"_s, folder},
                                          {u"VELMO_MISSING_FOLDER"_s, freshFolder(false)}});
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.describe()));
        const QStringList written = filesIn(folder);
        QVERIFY2(written.size() == 6 && written.contains(u"base.fbk"_s),
                 qPrintable(written.join(u" | "_s)));
        for (const QString &name : written) {
            const QString path = folder + u'/' + name;
            if (earlier.contains(path)) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), QByteArray("an earlier copy of the minute"));
            } else {
                QVERIFY2(name == u"base.fbk"_s || name.startsWith(u"base "_s), qPrintable(name));
                QCOMPARE(restoredRows(path), u"3"_s);
            }
        }

        const QString target = databaseOf(u"remote-window-target"_s, 9);
        const Run restore = elsewhere(u"windowRestoreOfATypedServerPath"_s,
                                      {{u"VELMO_DATABASE"_s, target},
                                       {u"VELMO_FOLDER"_s, folder},
                                       {u"VELMO_COPY"_s, folder + u"/base.fbk"_s}});
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.describe()));
        QCOMPARE(rows(target), u"3"_s);
        QCOMPARE(shutdownMode(target), u"0"_s);
        QCOMPARE(leftovers({folder}, {target}), QStringList());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ElsewhereEnv)) {
        Elsewhere elsewhere;
        return QTest::qExec(&elsewhere, argc, argv);
    }
    TestRemoteServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_remoteserver.moc"
