// The window's operations against the private server, offscreen, with the
// boxes and the open-file dialog answered by recorders.
#include "dbopsutil.h"
#include "testserver.h"

#include "../gui/mainformtest.h"

#include "app/backupfiles.h"
#include "common/messages.h"
#include "config/logdata.h"
#include "db/databaseheader.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "db/prreportform.h"
#include "pages/messageform.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormTest;

namespace {

using Box = Platform::MessageBoxRecorder::Box;

// Gives one line per box as "[flags in hex] text", joined by newlines, so a whole sequence of
// boxes can be compared with one string. For example, flags 0x40 with text T gives "[40] T", and a
// second box with flags 0x24 adds "\n[24] ..." on the next line. The hex has no padding or prefix,
// which is why the expectations below are written as "[40] ", "[10] " and so on.
QString boxesText(const QList<Box> &boxes)
{
    QStringList lines;
    for (const Box &box : boxes)
        lines.append(u"[%1] %2"_s.arg(box.flags, 0, 16).arg(box.text));
    return lines.join(u'\n');
}

using DbOps::rows;
using DbOps::shutdownMode;
using DbOps::gbak;
using DbOps::bytesOf;

// A failing QVERIFY here returns only from this helper. The calling test is marked failed but
// keeps running.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The same page size is passed both when the damaged databases are made and when they are damaged.
constexpr int smallPageSize = 4096;

// A copy of a database of many rows in small pages, with broken data pages
// (which a repair mends) or scrambled index pages (which it does not); empty
// when it could not be made.
QString damagedDatabase(const QString &prefix, bool dataPages)
{
    // Each step can fail: making the healthy database, copying it, or the damage helper reporting
    // false. Any failure gives an empty string, which the callers reject with QVERIFY before they
    // use the path.
    const QString healthy =
        DbOps::makeDatabase(prefix + u"-healthy"_s, DbOps::manyRowsSql(), smallPageSize);
    const QString damaged = TestServer::freshPath(prefix + u"-damaged"_s);
    if (healthy.isEmpty() || !QFile::copy(healthy, damaged))
        return QString();
    // The flag picks the damage: true breaks data pages, false scrambles index pages.
    const bool broken = dataPages ? DbOps::damageDataPages(damaged, smallPageSize)
                                  : DbOps::damageIndexPages(damaged, smallPageSize);
    return broken ? damaged : QString();
}

// BackupDir is set after the shared description is built, so callers choose it; the repair tests
// pass an empty string.
TDBInfo serverDatabase(const QString &description, const QString &path, const QString &backupDir)
{
    TDBInfo info = DbOps::description(description, TestServer::serverText(), path,
                                      TestServer::info().password);
    info.BackupDir = backupDir;
    return info;
}

// The window with a database of three MARK rows, every connection test real.
struct Fixture
{
    Settings settings;
    // This initialiser runs before the constructor body, which derives backupDir from the
    // database's base name. A database at /x/flows7.fdb would give dataDir + "/flows-flows7".
    QString database = TestServer::freshPath(u"flows"_s);
    QString backupDir;
    std::unique_ptr<TMainForm> form;

    explicit Fixture(const std::function<void(TDBInfo &)> &adjust = {})
    {
        backupDir = TestServer::info().dataDir + u"/flows-%1"_s.arg(QFileInfo(database).baseName());
        QDir().mkpath(backupDir);
        // If the database cannot be created, the constructor stops before any window exists. form
        // stays null, and ready() then reports false.
        if (DbOps::createDatabaseAt(database, u"create table mark (n integer);\ncommit;\n"
                                              "insert into mark values (1);\n"
                                              "insert into mark values (2);\n"
                                              "insert into mark values (3);"_s) != 0)
            return;
        TDBInfo info = serverDatabase(u"Основная"_s, database, backupDir);
        // adjust runs after the defaults are filled in, so a test's changes, such as BackupDir or
        // Password, replace them before the description is written.
        if (adjust)
            adjust(info);
        // The settings are written before the window is constructed and FormCreate is called.
        settings.write(true, {info});
        // The real window: its connection tests reach the server.
        form = std::make_unique<TMainForm>(QStringList{u"velmo"_s});
        form->FormCreate();
    }

    // Short-circuits to false when construction stopped early; otherwise it is the result of
    // showing the main form.
    bool ready() const { return form && form->ShowMainForm(); }
};

// After every operation: the actions on, the cursor back, no current action.
void verifyIdle(const TMainForm &form)
{
    // As in writeBytes, a failed check returns only from this helper, so the caller's later checks
    // still run after the test has been marked failed.
    QVERIFY(form.Idle());
    QVERIFY(form.actExit->isEnabled());
    QVERIFY(form.actBackup->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!form.CurrentAction());
}

// Notes, at the moment each box is shown, the database's state and whether
// the sweep's copy is still anywhere.
class StateAtBoxes final : public Platform::MessageBoxHandler
{
public:
    // Installs itself as the box handler and keeps whatever handler was current. The destructor
    // puts that one back, so the object must live on the stack for exactly the span being
    // observed.
    explicit StateAtBoxes(const QString &database)
        : m_database(database)
        , m_previous(Platform::setMessageBoxHandler(this))
    {
    }
    ~StateAtBoxes() override { Platform::setMessageBoxHandler(m_previous); }

    int show(const QString &text, const QString &, unsigned flags) override
    {
        // The header is read at the moment the box appears, not after the operation returns, so it
        // records the state the user would see while reading the box.
        const TDatabaseHeader header = DbOps::headerOf(m_database);
        const QFileInfo database(m_database);
        // Counts both kinds of copy: velmo-* files in the temporary folder (this run's own folder,
        // set in initTestCase) and "<database file>.sweep*" files beside the database.
        const QStringList copies =
            QDir(QDir::tempPath()).entryList({u"velmo-*"_s}, QDir::Files) +
            QDir(database.absolutePath())
                .entryList({database.fileName() + u".sweep*"_s}, QDir::Files);
        // For flags 0x10, mode 0, a writable database and no copies, this gives "[10] text | mode
        // 0 | copies 0", which is the form fullSweepCancelled expects. " read only" is appended
        // only when the header says so.
        seen.append(u"[%1] %2 | mode %3%4 | copies %5"_s.arg(flags, 0, 16)
                        .arg(text)
                        .arg(header.mode)
                        .arg(header.readOnly ? u" read only"_s : QString())
                        .arg(copies.size()));
        // Every box is answered OK, so this handler suits operations that ask no Yes/No question.
        return Platform::IdOk;
    }
    void beep() override {}

    QStringList seen;

private:
    QString m_database;
    Platform::MessageBoxHandler *m_previous;
};

} // namespace

class TestFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tempDir;

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        TPauseForm::setShowDelayLimit(1);
        // A temporary folder of this run alone: other programs running at
        // the same time make and remove velmo-* files in the system's, which
        // would spoil the check that the full sweep leaves none behind.
        m_tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_tempDir->isValid(), qPrintable(m_tempDir->errorString()));
        // On Unix, QDir::tempPath follows TMPDIR. The comparison below confirms the change took
        // effect before any test relies on it.
        qputenv("TMPDIR", QFile::encodeName(m_tempDir->path()));
        QCOMPARE(QDir::tempPath(), m_tempDir->path());
    }

    // QtTest calls this after every test function and every data row, including ones that failed.
    void cleanup() { DbOps::closeReport(); }

    void backupThroughThePage()
    {
        Fixture fixture([](TDBInfo &info) { info.AddDateTime = true; });
        QVERIFY(fixture.ready());
        Platform::MessageBoxRecorder boxes;
        TMainForm &form = *fixture.form;

        form.actBackup->trigger();
        QCOMPARE(form.CurrentAction(), form.actBackup);
        // The name is taken both before and after the click, and either file is accepted. A name
        // that changes while the backup runs, as one with a date and time added may, still passes.
        const QString before = form.MakeBackupFileName(form.CurrentDBInfo());
        form.messageForm()->btnOK->click();
        const QString after = form.MakeBackupFileName(form.CurrentDBInfo());

        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(32));
        // Exactly one box with flags 0x40 is expected from the backup started through the page's
        // OK button.
        QCOMPARE(boxes.boxes().at(0).flags, 0x40u);
        QVERIFY(QFile::exists(before) || QFile::exists(after));
        verifyIdle(form);
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No keeps the old copy") << int(Platform::IdNo);
        QTest::newRow("Yes replaces it") << int(Platform::IdYes);
    }

    void overwriteQuestion()
    {
        QFETCH(int, answer);
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        const QString target = fixture.backupDir + u"/base.fbk"_s;
        writeBytes(target, "the old copy");
        Platform::MessageBoxRecorder boxes;
        // The queued answer is what the recorder returns to the overwrite question, so each data
        // row drives the other branch.
        boxes.addAnswer(answer);

        form.Backup(nullptr);

        QVERIFY(boxes.boxes().size() >= 1);
        // The question's text is the formatted message with the target path, a newline, then a
        // second message.
        QCOMPARE(boxes.boxes().at(0).text, FormatMsg(97, target) + u'\n' + Msg(100));
        QCOMPARE(boxes.boxes().at(0).flags, 0x24u);
        if (answer == Platform::IdNo) {
            // With No, nothing follows the question, and the old bytes are untouched.
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(bytesOf(target), QByteArray("the old copy"));
        } else {
            QCOMPARE(boxes.boxes().size(), 2);
            QCOMPARE(boxes.boxes().at(1).text, Msg(32));
            QVERIFY(bytesOf(target) != QByteArray("the old copy"));
            // The new copy is proved restorable by restoring it with gbak -c into a fresh
            // database, which must hold the fixture's 3 rows.
            const QString check = TestServer::freshPath(u"check"_s);
            QCOMPARE(gbak({u"-c"_s, target, check}), 0);
            QCOMPARE(rows(check), u"3"_s);
        }
        // In both branches the folder ends with base.fbk alone, so no temporary or second copy is
        // left beside it.
        QCOMPARE(QDir(fixture.backupDir).entryList(QDir::Files), QStringList{u"base.fbk"_s});
        verifyIdle(form);
    }

    // Backup folder and file name that spell the database itself: refused
    // before the overwrite question, and the database goes on as it was.
    void backupOntoTheDatabaseIsRefusedBeforeTheQuestion()
    {
        QString database;
        Fixture fixture([&database](TDBInfo &info) {
            database = info.Database;
            info.BackupDir = QFileInfo(info.Database).absolutePath();
            info.BackupFile = QFileInfo(info.Database).fileName();
        });
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        Platform::MessageBoxRecorder boxes;
        // Yes is queued so that, if the overwrite question were reached, the database file would
        // be overwritten. A single error box and the intact 3 rows show that the refusal came
        // first.
        boxes.addAnswer(Platform::IdYes);

        form.Backup(nullptr);

        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY2(boxes.boxes().at(0).text.startsWith(Msg(96)), qPrintable(boxes.boxes().at(0).text));
        // The refusal must name the database path, not only start with the expected message.
        QVERIFY2(boxes.boxes().at(0).text.contains(database), qPrintable(boxes.boxes().at(0).text));
        QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        QCOMPARE(rows(database), u"3"_s);
        verifyIdle(form);
    }

    void restoreDialogOffersTheNewestCopy()
    {
        Fixture fixture([](TDBInfo &info) { info.RestoreLast = true; });
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        // 1 December holds one row, 5 November two; the later date wins
        // whatever order the folder lists them in.
        const QString december = fixture.backupDir + u"/base 01-12-26 09-00.fbk"_s;
        // Sorted as text, "base 05-11-26" comes after "base 01-12-26", so a pick by listing or
        // name order would choose the November copy. Only reading the date in the name picks
        // December.
        const QString november = fixture.backupDir + u"/base 05-11-26 23-59.fbk"_s;
        // The rows are cut to 1 before the December copy, then raised back to 2 before the
        // November copy, so the row count shows which copy a restore used.
        QCOMPARE(
            TestServer::runIsql(fixture.database, u"delete from mark where n > 1;\ncommit;\n"_s),
            0);
        QCOMPARE(gbak({u"-b"_s, fixture.database, december}), 0);
        QCOMPARE(
            TestServer::runIsql(fixture.database, u"insert into mark values (2);\ncommit;\n"_s), 0);
        QCOMPARE(gbak({u"-b"_s, fixture.database, november}), 0);

        Platform::MessageBoxRecorder boxes;
        Platform::FileDialogRecorder dialogs;
        // Cancelling the dialog lets the test inspect what was offered without restoring anything;
        // the database keeps its 2 rows.
        dialogs.setNextCancel();
        form.Restore(nullptr);
        QCOMPARE(dialogs.shown().size(), 1);
        const Platform::FileDialog &shown = dialogs.shown().at(0);
        QCOMPARE(shown.FileName, december);
        QCOMPARE(shown.InitialDir, fixture.backupDir);
        QCOMPARE(shown.Filter, BackupFiles::restoreFilter(*form.CurrentDBInfo()));
        QCOMPARE(shown.Title, u"Открыть файл с резервной копией БД"_s);
        QVERIFY2(boxes.boxes().isEmpty(), qPrintable(boxesText(boxes.boxes())));
        QCOMPARE(rows(fixture.database), u"2"_s);
        verifyIdle(form);

        // This time the December copy is chosen. After the restore only its single row remains and
        // the database is back on line with mode "0".
        dialogs.setNextFileName(december);
        form.Restore(nullptr);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(34));
        QCOMPARE(rows(fixture.database), u"1"_s);
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(form);
    }

    // A newer dated copy that another user put into the shared folder is not
    // offered: the window says which copy it passed over and why, and the
    // dialog offers the newest copy of the program's own.
    void restoreDialogPassesOverAnotherOwnersCopy()
    {
        // chown to another uid succeeds only for root, so the test is skipped otherwise.
        if (::geteuid() != 0)
            QSKIP("another user's copy needs root to make");
        Fixture fixture([](TDBInfo &info) { info.RestoreLast = true; });
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        const QString own = fixture.backupDir + u"/base 01-12-26 09-00.fbk"_s;
        const QString planted = fixture.backupDir + u"/base 02-12-26 09-00.fbk"_s;
        QCOMPARE(gbak({u"-b"_s, fixture.database, own}), 0);
        QCOMPARE(gbak({u"-b"_s, fixture.database, planted}), 0);
        // uid and gid 65534 are given to the planted copy. The warning text is then expected to
        // name the file, that uid, and the word "пропущена".
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);

        Platform::MessageBoxRecorder boxes;
        Platform::FileDialogRecorder dialogs;
        dialogs.setNextCancel();
        form.Restore(nullptr);
        QCOMPARE(dialogs.shown().size(), 1);
        QCOMPARE(dialogs.shown().at(0).FileName, own);
        QCOMPARE(boxes.boxes().size(), 1);
        const QString text = boxes.boxes().at(0).text;
        QVERIFY2(text.contains(planted) && text.contains(u"uid 65534"_s) &&
                     text.contains(u"пропущена"_s),
                 qPrintable(text));
        QCOMPARE(boxes.boxes().at(0).flags, 0x30u);
        // The dialog was cancelled, so the database keeps all 3 rows.
        QCOMPARE(rows(fixture.database), u"3"_s);
        verifyIdle(form);
    }

    void restoreOfAMissingChoiceAsksAndTouchesNothing()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        const QString missing = fixture.backupDir + u"/gone.fbk"_s;
        Platform::MessageBoxRecorder boxes;
        boxes.addAnswer(Platform::IdNo);
        Platform::FileDialogRecorder dialogs;
        // The dialog hands back a path that does not exist. The question about it is answered No,
        // and the database must keep its rows and stay on line.
        dialogs.setNextFileName(missing);

        form.Restore(nullptr);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, FormatMsg(98, missing) + u'\n' + Msg(99));
        QCOMPARE(boxes.boxes().at(0).flags, 0x34u);
        QCOMPARE(rows(fixture.database), u"3"_s);
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(form);
    }

    void restoreRefusesAFileThatIsNoCopy()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        const QString junk = fixture.backupDir + u"/junk.fbk"_s;
        writeBytes(junk, "not a backup copy");
        Platform::MessageBoxRecorder boxes;
        Platform::FileDialogRecorder dialogs;
        dialogs.setNextFileName(junk);

        form.Restore(nullptr);
        // Exactly one box, with flags 0x10, whose text names the junk file. Because the whole list
        // is compared, no second box may follow.
        QCOMPARE(boxesText(boxes.boxes()), u"[10] "_s + FormatMsg(90, junk));
        QCOMPARE(rows(fixture.database), u"3"_s);
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(form);
    }

    void shutdownAndBringOnLine()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        Platform::MessageBoxRecorder boxes;

        form.Shutdown(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(49));
        // After the shutdown the window's own status reads exclusive, and the header's mode is no
        // longer "0".
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsExclusive);
        QVERIFY(shutdownMode(fixture.database) != u"0"_s);
        verifyIdle(form);

        // The recorder keeps boxes across operations, so it is cleared to check bringing the
        // database on line on its own.
        boxes.clear();
        form.BringOnLine(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(30));
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsMultiUser);
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(form);
    }

    void validateHealthyEndsOnLine()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        Platform::MessageBoxRecorder boxes;

        form.Validate(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(40));
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsMultiUser);
        verifyIdle(form);
    }

    void validateOfAnExclusiveDatabaseKeepsItExclusive()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        Platform::MessageBoxRecorder boxes;
        // The database is shut down through the window first, so the validation starts from the
        // exclusive state.
        form.Shutdown(nullptr);
        boxes.clear();

        form.Validate(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(40));
        QVERIFY(shutdownMode(fixture.database) != u"0"_s);
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsExclusive);
        // This returns the database to on line, because verifyIdle is not called here and nothing
        // else would undo the shutdown.
        form.BringOnLine(nullptr);
    }

    // Another window (or an administrator with gfix) has shut the database
    // down since this window last looked: the validation decides from the
    // database's header, not from what this window saw, and leaves it as it
    // found it; the status bar shows that state.
    void validateOfADatabaseShutDownElsewhere_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another window's exclusive mode") << u"multi"_s << u"1"_s;
        QTest::newRow("gfix -shut single") << u"single"_s << u"2"_s;
    }

    void validateOfADatabaseShutDownElsewhere()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        // The window first sees the database on line, so a correct result after the outside
        // shutdown cannot come from the window's earlier view.
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsMultiUser);
        // The shutdown is done by gfix outside the window. The row's mode ("multi" or "single")
        // decides which value shutdownMode must report afterwards, "1" or "2".
        QCOMPARE(TestServer::runTool(u"gfix"_s,
                                     {u"-shut"_s, mode, u"-force"_s, u"0"_s, u"-user"_s,
                                      TestServer::info().user, u"-password"_s,
                                      TestServer::info().password,
                                      TestServer::connectionString(fixture.database)}),
                 0);
        // The guard runs gfix -online when the function returns, including an early return from a
        // failed QCOMPARE, so later tests do not meet a shut database.
        const auto online = qScopeGuard([&fixture] {
            TestServer::runTool(u"gfix"_s, {u"-online"_s, u"-user"_s, TestServer::info().user,
                                            u"-password"_s, TestServer::info().password,
                                            TestServer::connectionString(fixture.database)});
        });
        Platform::MessageBoxRecorder boxes;

        form.Validate(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(40));
        QCOMPARE(shutdownMode(fixture.database), expected);
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsExclusive);
        verifyIdle(form);
    }

    void validateWithProblemsOffersRepair_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No: nothing more") << int(Platform::IdNo);
        QTest::newRow("Yes: the repair follows") << int(Platform::IdYes);
    }

    void validateWithProblemsOffersRepair()
    {
        QFETCH(int, answer);
        // Uses broken data pages, which the repair can mend, so the Yes row can end in the
        // repair's success box.
        const QString damaged = damagedDatabase(u"flows"_s, true);
        QVERIFY(!damaged.isEmpty());

        Settings settings;
        // The only description is the damaged database with an empty backup folder; no Fixture is
        // used here.
        settings.write(true, {serverDatabase(u"Повреждённая"_s, damaged, QString())});
        TMainForm form(QStringList{u"velmo"_s});
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        Platform::MessageBoxRecorder boxes;
        // This answers the question asking whether to repair after the validation found problems.
        boxes.addAnswer(answer);

        form.Validate(nullptr);
        QVERIFY(boxes.boxes().size() >= 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(60));
        QCOMPARE(boxes.boxes().at(0).flags, 0x24u);
        if (answer == Platform::IdNo) {
            QCOMPARE(boxes.boxes().size(), 1);
        } else {
            // With Yes, the boxes after the question must be exactly one repair box with flags
            // 0x40.
            QCOMPARE(boxesText(boxes.boxes().mid(1)), u"[40] "_s + Msg(36));
        }
        // Whichever answer is given, the database ends on line.
        QCOMPARE(shutdownMode(damaged), u"0"_s);
        verifyIdle(form);
    }

    // A repair is judged by a validation after it. Broken data pages are
    // mended: the success box. Scrambled index pages are not: the box says
    // which errors remain, with their counts, and never that the repair
    // succeeded; the server's own full validation agrees with each.
    void repairIsJudgedByAValidation_data()
    {
        QTest::addColumn<bool>("mendable");
        QTest::newRow("data pages: mended") << true;
        QTest::newRow("index pages: still damaged") << false;
    }

    void repairIsJudgedByAValidation()
    {
        QFETCH(bool, mendable);
        const QString damaged = damagedDatabase(u"flows-mend"_s, mendable);
        QVERIFY(!damaged.isEmpty());

        Settings settings;
        settings.write(true, {serverDatabase(u"Повреждённая"_s, damaged, QString())});
        TMainForm form(QStringList{u"velmo"_s});
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        Platform::MessageBoxRecorder boxes;
        form.Repair(nullptr);

        QString full;
        // The server's own full validation is run as SYSDBA after the repair, as an independent
        // check on the result the window reported.
        TestServer::runTool(u"gfix"_s,
                            {u"-v"_s, u"-full"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                             DbOps::adminPassword(), TestServer::connectionString(damaged)},
                            &full);
        // Matches any "Number of ... errors" line whose count starts with 1 to 9. So "Number of
        // index page errors : 3" matches, and a count of 0 does not.
        static const QRegularExpression errorCount(u"Number of (.* errors)\\s*:\\s*[1-9]"_s);
        const QRegularExpressionMatch found = errorCount.match(full);
        QCOMPARE(boxes.boxes().size(), 1);
        const auto &box = boxes.boxes().constFirst();
        if (mendable) {
            QVERIFY2(!found.hasMatch(), qPrintable(full));
            QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(36));
        } else {
            QVERIFY2(found.hasMatch(), qPrintable(full));
            QCOMPARE(box.flags, 0x10u);
            // The box must begin with the text RepairLeftErrorsText gives for an empty list, and
            // then include the counted index-page errors.
            QVERIFY2(box.text.startsWith(TMainForm::RepairLeftErrorsText({})), qPrintable(box.text));
            QVERIFY2(box.text.contains(u"Number of index page errors: "_s), qPrintable(box.text));
            QVERIFY(!box.text.contains(u"успешно"_s));
            // The same error counts must also be written to the log file beside the test binary:
            // for /build/tst_flows that is /build/tst_flows.except.
            QFile logFile(QCoreApplication::applicationFilePath() + u".except"_s);
            QVERIFY(logFile.open(QIODevice::ReadOnly));
            const QString log = QString::fromUtf8(logFile.readAll());
            QVERIFY2(log.contains(u"Number of index page errors: "_s), qPrintable(log));
        }
        QCOMPARE(shutdownMode(damaged), u"0"_s);
        verifyIdle(form);
    }

    void repairAndSweeps()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        Platform::MessageBoxRecorder boxes;

        // Repair and the fast sweep run one after the other on the same window, each with its own
        // expected box.
        form.Repair(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(36));
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(form);

        boxes.clear();
        form.FastSweep(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(44));
        verifyIdle(form);
    }

    void fullSweepKeepsEveryRow()
    {
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        // Old record versions for the sweep to drop.
        QCOMPARE(TestServer::runIsql(fixture.database, u"update mark set n = n + 10;\ncommit;\n"
                                                       "update mark set n = n - 10;\ncommit;\n"_s),
                 0);
        // The velmo-* files already present are recorded, so the later comparison catches only
        // files the sweep adds and leaves behind.
        const QStringList tempBefore = QDir(QDir::tempPath()).entryList({u"velmo-*"_s});
        Platform::MessageBoxRecorder boxes;

        form.FullSweep(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(44));
        QCOMPARE(rows(fixture.database), u"3"_s);
        // The updates add and then subtract 10, so the sum must return to 1+2+3 = 6. This checks
        // the values as well as the count of 3 rows.
        QCOMPARE(DbOps::queryValue(fixture.database, u"select sum(n) from mark"_s), u"6"_s);
        // The temporary copy goes once the restore has succeeded.
        QCOMPARE(QDir(QDir::tempPath()).entryList({u"velmo-*"_s}), tempBefore);
        verifyIdle(form);
    }

    // The swept database is a new file: it keeps the owner, group and mode
    // the administrator gave the old one.
    void fullSweepKeepsTheFilesModeAndOwner()
    {
        if (::geteuid() != 0)
            QSKIP("another user's database needs root to make");
        Fixture fixture;
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        const QByteArray path = QFile::encodeName(fixture.database);
        struct stat before {};
        // The database is handed to another user and its stat is recorded, so ownership and mode
        // can be compared after the sweep replaces the file.
        QVERIFY(DbOps::giveToOtherUser(path, &before));
        Platform::MessageBoxRecorder boxes;

        form.FullSweep(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[40] "_s + Msg(44));
        QCOMPARE(rows(fixture.database), u"3"_s);
        // Returns an empty string when the file was replaced and kept the recorded owner, group
        // and mode; otherwise it returns a description, which is printed on failure.
        const QString kept = DbOps::notReplacedKeepingOwner(path, before);
        QVERIFY2(kept.isEmpty(), qPrintable(kept));
        verifyIdle(form);
    }

    // Another application commits row after row all through the sweep: as
    // an ordinary user on one attachment, or as SYSDBA with a new attachment
    // for every row (which the copy's maintenance mode lets in: it may work
    // during or after the copy, and the sweep then refuses to swap). Every row whose
    // commit the server confirmed is in the database afterwards, the
    // database is on line with the forced writes it had, and the writer
    // gets back in. Success is told only when the database was swept.
    void fullSweepKeepsWhatOthersCommit_data()
    {
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<bool>("forcedWrites");
        QTest::newRow("an ordinary user, forced writes on") << false << true;
        QTest::newRow("SYSDBA attaching for every row, forced writes off") << true << false;
    }

    void fullSweepKeepsWhatOthersCommit()
    {
        QFETCH(bool, administrator);
        QFETCH(bool, forcedWrites);
        Fixture fixture;
        QVERIFY(fixture.ready());
        // The ordinary user is created below with password 'w1'. The administrator row uses the
        // server's own credentials.
        const QString user = administrator ? TestServer::info().user : u"VELMO_SWEEP_WRITER"_s;
        const QString password = administrator ? TestServer::info().password : u"w1"_s;
        // The block inserts i+10 for i from 0 to 199999, which gives 10..200009, so the sweep has
        // a sizeable table to copy. All these values are below 1000000 and cannot mix with the
        // writer's rows counted at the end.
        QCOMPARE(TestServer::runIsql(
                     fixture.database,
                     u"create or alter user VELMO_SWEEP_WRITER password 'w1';\n"
                     "grant insert, select on mark to user VELMO_SWEEP_WRITER;\n"
                     "set term ^;\n"
                     "execute block as declare i integer = 0; begin\n"
                     "  while (i < 200000) do begin insert into mark values (:i + 10); i = i + 1; "
                     "end\n"
                     "end^\n"
                     "set term ;^\n"
                     "commit;\n"_s),
                 0);
        // Forced writes are switched off only for the administrator row, so the header check at
        // the end proves the sweep keeps either setting.
        if (!forcedWrites)
            QCOMPARE(TestServer::runTool(u"gfix"_s,
                                         {u"-write"_s, u"async"_s, u"-user"_s,
                                          TestServer::info().user, u"-password"_s,
                                          TestServer::info().password,
                                          TestServer::connectionString(fixture.database)}),
                     0);
        DbOps::Writer writer(TestServer::connectionString(fixture.database), user, password,
                             1000000, administrator);
        // At least 21 confirmed commits are awaited (up to 30 s) before the sweep starts, so the
        // writer is working while the sweep runs.
        QTRY_VERIFY_WITH_TIMEOUT(writer.committed().size() > 20, 30000);
        Platform::MessageBoxRecorder boxes;

        fixture.form->FullSweep(nullptr);
        QCOMPARE(boxes.boxes().size(), 1);
        // Two outcomes are allowed: the success box, or a failure box starting with the failure
        // message and a newline. qInfo logs which one occurred.
        const bool swept = boxes.boxes().constFirst().text == Msg(44);
        if (!swept)
            QVERIFY2(boxes.boxes().constFirst().text.startsWith(Msg(43) + u'\n'),
                     qPrintable(boxesText(boxes.boxes())));
        qInfo("%s", qPrintable(boxesText(boxes.boxes())));
        const qsizetype afterSweep = writer.committed().size();
        // Another 21 commits after the sweep show that the writer got back into the database.
        QTRY_VERIFY_WITH_TIMEOUT(writer.committed().size() > afterSweep + 20, 30000);
        writer.stop();
        // Every value the writer saw confirmed must be among the rows at or above 1000000.
        // missingRows must return an empty list.
        QCOMPARE(DbOps::missingRows(writer.committed(),
                                    DbOps::queryValue(fixture.database,
                                                      u"select n from mark where n >= 1000000"_s)),
                 QList<int>());
        const TDatabaseHeader header =
            TDatabaseHeader::read(TestServer::serverText(), u"TCP"_s,
                                  TestServer::info().password, fixture.database);
        QCOMPARE(header.mode, 0);
        QCOMPARE(header.forcedWrites, forcedWrites);
        // A refused swap is accepted only for SYSDBA; for the ordinary user the sweep must have
        // succeeded.
        if (!administrator)
            QVERIFY(swept);
        verifyIdle(*fixture.form);
    }

    // Cancel in either phase of the sweep: by the time the box says so, the
    // database is back on line and writable as it was, and the copy is
    // gone. The box says that the user cancelled.
    void fullSweepCancelled_data()
    {
        QTest::addColumn<int>("phase"); // which operation of the sweep is cancelled
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("cancelled");
        QTest::newRow("backup") << 1 << u"Резервная копия базы данных не сделана."_s
                                << FormatMsg(101, Msg(33));
        QTest::newRow("restore") << 2 << u"База данных не восстановлена из резервной копии."_s
                                 << FormatMsg(101, Msg(35));
    }

    void fullSweepCancelled()
    {
        QFETCH(int, phase);
        QFETCH(QString, step);
        QFETCH(QString, cancelled);
        Fixture fixture;
        QVERIFY(fixture.ready());
        StateAtBoxes boxes(fixture.database);
        // Counts WorkerStarted signals and presses Cancel on the report form when the count
        // reaches the row's phase: the first worker in the backup row, the second in the restore
        // row.
        int started = 0;
        const QMetaObject::Connection press =
            connect(DBData, &TDBData::WorkerStarted, this, [&started, phase] {
                if (++started == phase)
                    SharedPrReportForm()->btnCancelClick();
            });
        fixture.form->FullSweep(nullptr);
        // The lambda captures locals by reference, so it is disconnected before this frame can
        // end.
        disconnect(press);
        // An exact count means no further worker started after the cancel; in the backup row, the
        // restore never began.
        QCOMPARE(started, phase);
        // There must be one box, flags 0x10, joining the failure message, the step and the cancel
        // text. When it appeared, the header already showed mode 0 and writable, and no copy
        // remained.
        QCOMPARE(boxes.seen, QStringList{u"[10] %1\n%2\n%3 | mode 0 | copies 0"_s.arg(
                                 Msg(43), step, cancelled)});
        QCOMPARE(rows(fixture.database), u"3"_s);
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(*fixture.form);
    }

    void fullSweepWithoutADescriptionFails()
    {
        Settings settings;
        // An empty list of descriptions, so the window has no current database.
        settings.write(true, {});
        TMainForm form(QStringList{u"velmo"_s});
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        Platform::MessageBoxRecorder boxes;
        form.FullSweep(nullptr);
        // Only the idle state and the cursor are checked afterwards, not the actions verifyIdle
        // would also check.
        QCOMPARE(boxesText(boxes.boxes()), u"[10] "_s + Msg(43) + u'\n' + Msg(59));
        QVERIFY(form.Idle());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void createAsksBeforeReplacing()
    {
        Fixture fixture([](TDBInfo &info) {
            // The script goes into the temporary folder, which initTestCase made private to this
            // run.
            info.Script = QDir::temp().filePath(u"velmo-flows-create.sql"_s);
        });
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        writeBytes(form.CurrentDBInfo()->Script, "create table other (n integer);\n");
        Platform::MessageBoxRecorder boxes;
        // The first Create is answered No: only the question appears, and the 3 rows remain.
        boxes.addAnswer(Platform::IdNo);

        form.Create(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[24] "_s + Msg(23));
        QCOMPARE(rows(fixture.database), u"3"_s);
        verifyIdle(form);

        boxes.clear();
        boxes.addAnswer(Platform::IdYes);
        form.Create(nullptr);
        QCOMPARE(boxesText(boxes.boxes()), u"[24] "_s + Msg(23) + u"\n[40] "_s + Msg(24));
        // After Yes, the table from the script exists and is empty; the query succeeding shows
        // that the database was recreated from the new script.
        QCOMPARE(DbOps::queryValue(fixture.database, u"select count(*) from other"_s), u"0"_s);
        QFile::remove(form.CurrentDBInfo()->Script);
        verifyIdle(form);
    }

    void anExceptionStillEndsTheOperation()
    {
        // A stored password whose pairs are no hex digits cannot be decoded:
        // the operation fails with a log line and a box, and the window is
        // usable again.
        Fixture fixture([](TDBInfo &info) { info.Password = u"#zz"_s; });
        QVERIFY(fixture.ready());
        TMainForm &form = *fixture.form;
        Platform::MessageBoxRecorder boxes;

        form.actShutdown->trigger();
        form.messageForm()->btnOK->click();
        QCOMPARE(boxes.boxes().size(), 1);
        // Only the high nibble of the flags is checked, so the error box passes whatever buttons
        // it shows.
        QCOMPARE(boxes.boxes().at(0).flags & 0xF0u, 0x10u);
        QCOMPARE(shutdownMode(fixture.database), u"0"_s);
        verifyIdle(form);
    }
};

// The window needs a full GUI application; the fixture file's tests get by with a core one.
QTEST_MAIN(TestFlows)
#include "tst_flows.moc"
