/*
 * Tests TDBData's validation, repair and sweep against the fixture's server, with message boxes
 * captured by MessageBoxRecorder rather than shown. initTestCase builds a healthy database once,
 * then copies it and damages two data pages of the copy. Each test then checks what reaches the
 * report window, the boxes, the log and the wait window. cleanup closes the report after every
 * test, so each test starts with it hidden and empty. Validate tells of damage through its
 * errorsFound out-parameter. In quiet mode the shown calls leave that flag false, keep the report
 * hidden and show no box.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// Counts how often a widget is shown.
class ShowCounter : public QObject
{
public:
    // Counts Show events since the filter was installed; a widget shown, hidden and shown again
    // counts two.
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        // The base filter lets the event through, so the watched widget still handles its own
        // Show.
        return QObject::eventFilter(watched, event);
    }
};

// Passed both to makeDatabase and to damageDataPages, so the copy's pages are addressed in the
// size they were written with.
constexpr int damagedPageSize = 4096;

} // namespace

// Validation, repair and sweep: the silent report behind the wait window.
class TestDBValidate : public QObject
{
    Q_OBJECT

private:
    QString healthy;
    QString damaged;

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        TPauseForm::setShowDelayLimit(1);
        healthy = DbOps::makeDatabase(u"val-healthy"_s, DbOps::manyRowsSql(), damagedPageSize);
        QVERIFY(DbOps::databaseAnswers(healthy));
        damaged = TestServer::freshPath(u"val-damaged"_s);
        // The damaged file starts as a byte copy of the healthy one, so the two differ only in
        // what damageDataPages changes; its count of 2 matches the "Number of data page errors\t:
        // 2" line checked below.
        QVERIFY(QFile::copy(healthy, damaged));
        QVERIFY(DbOps::damageDataPages(damaged, damagedPageSize, 2));
    }

    void cleanup() { DbOps::closeReport(); }

    void healthyDatabaseNeverShowsReport()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        ShowCounter counter;
        // The filter is installed before Validate and removed right after it, so a report shown
        // even briefly during the run is counted, even if it is hidden again before the isVisible
        // check.
        SharedPrReportForm()->installEventFilter(&counter);
        bool errorsFound = false;
        QVERIFY(
            data.Validate(DbOps::server(), healthy, u"TCP"_s, DbOps::adminPassword(), errorsFound));
        PrReportForm->removeEventFilter(&counter);
        QVERIFY(!errorsFound);
        QCOMPARE(counter.shows, 0);
        QVERIFY(!PrReportForm->isVisible());
        QCOMPARE(PrReportForm->LineCount(), 0);
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(!PauseForm->Busy());
    }

    void damagedDatabaseShowsServerLines()
    {
        // Every line of the server's findings, as its own tool prints them
        // for the same file: the summary and the count of each kind.
        QString printed;
        QCOMPARE(
            TestServer::runTool(u"gfix"_s,
                                {u"-v"_s, u"-n"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s,
                                 DbOps::adminPassword(), TestServer::connectionString(damaged)},
                                &printed),
            0);
        // Empty lines are dropped, so the expected count is the number of printed lines with text.
        const QStringList expected = printed.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(printed.contains(u"Summary of validation errors"_s), qPrintable(printed));
        QVERIFY2(printed.contains(u"Number of data page errors\t: 2"_s), qPrintable(printed));

        // The server writes the counts after the summary, and a copy of its
        // report taken in between lacks them: several runs, each whole.
        for (int run = 0; run < 16; ++run) {
            // Closed at the start of every run so that LineCount counts only this run's lines, not
            // those left by the run before.
            DbOps::closeReport();
            DbOps::TestLog log;
            TDBData data;
            MessageBoxRecorder boxes;
            bool errorsFound = false;
            QVERIFY2(data.Validate(DbOps::server(), damaged, u"TCP"_s, DbOps::adminPassword(),
                                   errorsFound),
                     qPrintable(log.text()));
            QVERIFY(errorsFound);
            QVERIFY(PrReportForm->isVisible());
            QVERIFY(boxes.boxes().isEmpty());
            const QStringList report = DbOps::reportLines();
            for (const QString &line : expected)
                QVERIFY2(report.contains(line),
                         qPrintable(u"run %1: "_s.arg(run) + line + u" is missing in:\n"_s +
                                    report.join(u'\n')));
            // The containment loop alone would pass with extra lines; the equal count also rules
            // those out.
            QCOMPARE(PrReportForm->LineCount(), int(expected.size()));
        }
    }

    void cancelledValidationStillShowsFindings()
    {
        // The server cannot be told to stop a validation: Cancel says that it
        // is being finished, and its findings count as if nobody had pressed.
        TDBData data;
        MessageBoxRecorder boxes;
        TPauseForm *pause = SharedPauseForm();
        // Presses Cancel the moment the worker begins, so the whole validation runs with Cancel
        // already pressed.
        connect(&data, &TDBData::WorkerStarted, pause, &TPauseForm::btnCancelClick);
        bool errorsFound = false;
        QVERIFY(
            data.Validate(DbOps::server(), damaged, u"TCP"_s, DbOps::adminPassword(), errorsFound));
        QVERIFY(pause->Cancelled());
        QCOMPARE(pause->Message(), TDBData::FinishingText(Msg(42)));
        QVERIFY(errorsFound);
        QVERIFY(PrReportForm->isVisible());
        const QString text = DbOps::reportLines().join(u'\n');
        QVERIFY2(text.contains(u"validation error"_s, Qt::CaseInsensitive), qPrintable(text));
        // The text built from message 101 never reaches the report.
        QVERIFY2(!text.contains(FormatMsg(101, Msg(42))), qPrintable(text));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void quietValidationLeavesFlagToCaller()
    {
        TDBData data;
        data.SetQuiet(true);
        MessageBoxRecorder boxes;
        bool errorsFound = false;
        QVERIFY(
            data.Validate(DbOps::server(), damaged, u"TCP"_s, DbOps::adminPassword(), errorsFound));
        // The database is the damaged one, yet the flag stays false and no report shows.
        QVERIFY(!errorsFound);
        QVERIFY(!PrReportForm->isVisible());
        QVERIFY(boxes.boxes().isEmpty());
    }

    void repairAndSweep_data()
    {
        QTest::addColumn<bool>("repair");
        QTest::newRow("repair") << true;
        QTest::newRow("sweep") << false;
    }

    void repairAndSweep()
    {
        QFETCH(bool, repair);
        const QString copy = TestServer::freshPath(u"val-mend"_s);
        QVERIFY(QFile::copy(damaged, copy));
        TDBData data;
        MessageBoxRecorder boxes;
        const bool done =
            repair ? data.Repair(DbOps::server(), copy, u"TCP"_s, DbOps::adminPassword())
                   : data.Sweep(DbOps::server(), healthy, u"TCP"_s, DbOps::adminPassword());
        QVERIFY(done);
        QVERIFY(boxes.boxes().isEmpty());
        if (repair) {
            // Mended: a validation finds nothing more.
            bool errorsFound = false;
            // Closed first so the validation that follows starts with an empty report.
            DbOps::closeReport();
            QVERIFY(data.Validate(DbOps::server(), copy, u"TCP"_s, DbOps::adminPassword(),
                                  errorsFound));
            QVERIFY(!errorsFound);
        }
    }

    void failures_data()
    {
        QTest::addColumn<int>("kind"); // 0 validate, 1 repair, 2 sweep
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("attachFails");
        QTest::addColumn<int>("message");
        for (bool quiet : {false, true}) {
            const char *mode = quiet ? "quiet" : "window";
            // attachFails true means the healthy file with a wrong password; false means a fresh
            // path where no file exists, with the right password.
            QTest::addRow("validate, no attachment, %s", mode) << 0 << quiet << true << 39;
            QTest::addRow("validate, missing database, %s", mode) << 0 << quiet << false << 39;
            QTest::addRow("repair, missing database, %s", mode) << 1 << quiet << false << 37;
            QTest::addRow("sweep, no attachment, %s", mode) << 2 << quiet << true << 43;
            QTest::addRow("sweep, missing database, %s", mode) << 2 << quiet << false << 43;
        }
    }

    void failures()
    {
        QFETCH(int, kind);
        QFETCH(bool, quiet);
        QFETCH(bool, attachFails);
        QFETCH(int, message);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString database = attachFails ? healthy : TestServer::freshPath(u"val-missing"_s);
        const QString password = attachFails ? u"wrong"_s : DbOps::adminPassword();
        bool errorsFound = false;
        bool result = true;
        switch (kind) {
        case 0:
            result = data.Validate(DbOps::server(), database, u"TCP"_s, password, errorsFound);
            break;
        case 1:
            result = data.Repair(DbOps::server(), database, u"TCP"_s, password);
            break;
        default:
            result = data.Sweep(DbOps::server(), database, u"TCP"_s, password);
            break;
        }
        QVERIFY(!result);
        QVERIFY(!errorsFound);
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().at(0).text, Msg(message));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
            // In window mode the failure text is also the report's last line.
            QCOMPARE(DbOps::reportLines().constLast(), Msg(message));
        }
        // The message followed by a space is logged in both modes, so quiet mode still leaves a
        // trace in the log.
        QVERIFY(log.text().contains(Msg(message) + u' '));
        QVERIFY(!PauseForm->Busy());
    }
};

QTEST_MAIN(TestDBValidate)
#include "tst_dbvalidate.moc"
