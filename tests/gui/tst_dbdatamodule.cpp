/*
 * Tests the database data module without a server. TDBData::GetProtocol turns text into a
 * protocol. Constructing a TDBData creates its named child components and wires them to one
 * database and transaction. CreateScript builds scripts that no parent owns. The shared report and
 * pause windows are created on first use. The global DBData pointer belongs to the first live
 * module. The tests assume a fixed order: globalInstance starts by expecting DBData to be null, so
 * the modules built in earlier tests must already have been destroyed when their scopes ended.
 */
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "db/prreportform.h"

#include "config/logdata.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibsqlparser.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The data module without a server: its components, settings and helpers.
class TestDBDataModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only exact, case-sensitive spellings match; both "NamedPipe" and "Named Pipe" give
    // NamedPipe. The text is not trimmed or lower-cased, so "tcp" and " TCP" fall back to Local,
    // as do an empty string and any other word.
    void protocols_data()
    {
        QTest::addColumn<QString>("text");
        // addColumn needs TProtocol to be a type that QMetaType knows, so QFETCH can read it back.
        QTest::addColumn<TProtocol>("protocol");
        QTest::newRow("TCP") << u"TCP"_s << TProtocol::TCP;
        QTest::newRow("NamedPipe") << u"NamedPipe"_s << TProtocol::NamedPipe;
        QTest::newRow("Named Pipe") << u"Named Pipe"_s << TProtocol::NamedPipe;
        QTest::newRow("SPX") << u"SPX"_s << TProtocol::SPX;
        QTest::newRow("lower case tcp") << u"tcp"_s << TProtocol::Local;
        QTest::newRow("blank around") << u" TCP"_s << TProtocol::Local;
        QTest::newRow("empty") << QString() << TProtocol::Local;
        QTest::newRow("other") << u"Local"_s << TProtocol::Local;
    }

    void protocols()
    {
        QFETCH(QString, text);
        QFETCH(TProtocol, protocol);
        QCOMPARE(TDBData::GetProtocol(text), protocol);
    }

    void componentsAndSettings()
    {
        TDBData data;
        QVERIFY(!data.Quiet());
        const QStringList names{u"IBDatabase"_s, u"IBTransaction"_s, u"IBSecurity"_s, u"IBBackup"_s,
                                u"IBRestore"_s,  u"IBValidation"_s,  u"IBConfig"_s,   u"IBSQL"_s,
                                u"IBDataSet"_s,  u"IBSQLParser"_s};
        // FindDirectChildrenOnly requires each component to be a direct child of the module, found
        // by its object name.
        for (const QString &name : names)
            QVERIFY2(data.findChild<QObject *>(name, Qt::FindDirectChildrenOnly), qPrintable(name));
        QCOMPARE(data.IBTransaction->DefaultDatabase(), data.IBDatabase);
        // QStringList equality depends on order, so the transaction parameters must come in
        // exactly this order.
        QCOMPARE(data.IBTransaction->Params(),
                 QStringList(
                     {u"read"_s, u"write"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s}));
        QCOMPARE(data.IBSQL->Database(), data.IBDatabase);
        QCOMPARE(data.IBSQL->Transaction(), data.IBTransaction);
        QCOMPARE(data.IBDataSet->Database(), data.IBDatabase);
        QCOMPARE(data.IBDataSet->Transaction(), data.IBTransaction);
        QCOMPARE(data.IBSecurity->Protocol(), TProtocol::TCP);
        QVERIFY(data.IBBackup->Verbose());
        QCOMPARE(data.IBBackup->Params().value(0), u"user_name=SYSDBA"_s);
        QVERIFY(data.IBRestore->Verbose());
        QCOMPARE(data.IBRestore->Options(), TRestoreOption::Replace | TRestoreOption::CreateNewDB);
        QCOMPARE(data.IBValidation->GlobalAction(), TGlobalAction::CommitGlobal);
        QCOMPARE(data.IBSQLParser->Terminator(), u";"_s);
        // Every service must have its login prompt off, so that attaching never opens a dialog of
        // its own.
        for (TIBCustomService *service : std::initializer_list<TIBCustomService *>{
                 data.IBSecurity, data.IBBackup, data.IBRestore, data.IBValidation, data.IBConfig})
            QVERIFY(!service->LoginPrompt());
    }

    void createScript()
    {
        TDBData data;
        // CreateScript returns an object with no parent, so the caller owns it; the unique_ptr
        // deletes it. Passing null lines gives an empty script.
        const std::unique_ptr<TIBScript> empty(
            data.CreateScript(data.IBDatabase, data.IBTransaction, nullptr));
        QCOMPARE(empty->Database(), data.IBDatabase);
        QCOMPARE(empty->Transaction(), data.IBTransaction);
        QVERIFY(empty->Script().isEmpty());
        QVERIFY(!empty->parent());
        const QStringList lines{u"create table a (x int);"_s, u"commit;"_s};
        const std::unique_ptr<TIBScript> filled(
            data.CreateScript(data.IBDatabase, data.IBTransaction, &lines));
        // Lines are joined with '\n', so the two lines become one string with a single newline
        // between them.
        QCOMPARE(filled->Script(), lines.join(u'\n'));
    }

    // A null service makes AttachService fail quietly. The recorder captures any message box
    // instead of showing it, and none is recorded. No log file is written, even though a log file
    // name was set first.
    void attachNullService()
    {
        QTemporaryDir dir;
        TLogData log;
        log.SetFileName(dir.filePath(u"log"_s));
        TDBData data;
        Platform::MessageBoxRecorder boxes;
        QVERIFY(!data.AttachService(nullptr, u"host"_s, u"TCP"_s, u"SYSDBA"_s, u"pw"_s));
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(u"log"_s)));
    }

    void sharedWindowsOnFirstUse()
    {
        // The globals must start null: the windows are created only by the first Shared call and
        // are then stored in the globals.
        QVERIFY(!PrReportForm);
        QVERIFY(!PauseForm);
        TPrReportForm *report = SharedPrReportForm();
        TPauseForm *pause = SharedPauseForm();
        QVERIFY(report && pause);
        QCOMPARE(PrReportForm, report);
        QCOMPARE(PauseForm, pause);
        QCOMPARE(SharedPrReportForm(), report);
        QCOMPARE(SharedPauseForm(), pause);
        QCOMPARE(report->objectName(), u"PrReportForm"_s);
        // A window that goes is forgotten, and the next user makes a new one.
        delete report;
        // Deleting the window resets the global to null, so a dangling pointer is never handed out
        // again.
        QVERIFY(!PrReportForm);
        QVERIFY(SharedPrReportForm());
    }

    void globalInstance()
    {
        QVERIFY(!DBData);
        auto first = std::make_unique<TDBData>();
        QCOMPARE(DBData, first.get());
        // A second module does not take over the global, and destroying it leaves the global
        // pointing at the first. Only destroying the first module clears it.
        auto second = std::make_unique<TDBData>();
        QCOMPARE(DBData, first.get());
        second.reset();
        QCOMPARE(DBData, first.get());
        first.reset();
        QVERIFY(!DBData);
    }
};

QTEST_MAIN(TestDBDataModule)
#include "tst_dbdatamodule.moc"
