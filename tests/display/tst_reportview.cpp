#include "../server/dbopsutil.h"

#include "platform/messagebox.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// The report window of a real backup on a real X display: the newest line is
// in view while the server's output arrives, the view stays where the user
// reads after scrolling back, and the closing lines are in view at the end.
// What the view shows is read from its layout: the lines at its top and
// bottom edges.
class TestReportView : public QObject
{
    Q_OBJECT

    QString m_large; // some hundred thousand rows, and tables with long lines of output

    static QPlainTextEdit *memo()
    {
        return PrReportForm->findChild<QPlainTextEdit *>(u"mmReport"_s);
    }

    static int lineAt(int y) { return memo()->cursorForPosition(QPoint(1, y)).blockNumber(); }
    static int topLine() { return lineAt(1); }
    static int bottomLine() { return lineAt(memo()->viewport()->height() - 1); }
    static int lastLine() { return memo()->document()->blockCount() - 1; }
    static bool holds(const QString &text)
    {
        return memo()->document()->toPlainText().contains(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        QVERIFY2(QGuiApplication::platformName() == u"xcb"_s,
                 "run through ctest: the test needs its own X display");
        QString sql;
        for (int i = 0; i < 60; ++i)
            sql += u"create table table_with_a_long_name_%1"
                   " (id integer not null primary key, a varchar(20));\n"_s.arg(i);
        sql += u"create table t (id integer not null primary key, s varchar(200));\n"
               "set term ^;\n"
               "execute block as declare i int = 0; begin\n"
               "  while (i < 400000) do begin\n"
               "    insert into t values (:i, rpad(:i, 150, 'abc')); i = i + 1;\n"
               "  end\n"
               "end^\n"
               "set term ;^\n"_s;
        m_large = DbOps::makeDatabase(u"rv-large"_s, sql, 8192);
        QCOMPARE(DbOps::queryValue(m_large, u"select count(*) from t"_s), u"400000"_s);
    }

    void cleanup() { DbOps::closeReport(); }

    void backupReportFollowsTheOutput()
    {
        enum class Phase { Following, Resized, ScrolledBack, FollowingAgain };
        Phase phase = Phase::Following;
        QStringList faults;
        int samples[4] = {};
        int stuckAt = -1;    // the line count at which the view was last seen behind
        int phaseLine = 0;   // the last line when the phase began
        int readingTop = -1; // the top line while the user reads

        // A view that follows shows the newest line at its bottom once the
        // batch is laid out: behind twice at the same line count is a fault.
        const auto checkFollowing = [&](const char *when) {
            if (bottomLine() == lastLine()) {
                stuckAt = -1;
                return;
            }
            if (stuckAt == lastLine())
                faults.append(u"%1: line %2 of %3 at the bottom"_s.arg(QLatin1StringView(when))
                                  .arg(bottomLine())
                                  .arg(lastLine()));
            stuckAt = lastLine();
        };

        QTimer sampler;
        sampler.setInterval(20);
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (!PrReportForm || !PrReportForm->isVisible() || !PrReportForm->Running())
                return;
            QScrollBar *bar = memo()->verticalScrollBar();
            const int phaseIndex = int(phase);
            ++samples[phaseIndex];
            switch (phase) {
            case Phase::Following:
                checkFollowing("following");
                // The rows of the big table take a while. The user makes the
                // window shorter meanwhile.
                if (holds(u"writing data for table T"_s) && samples[phaseIndex] > 2) {
                    PrReportForm->resize(PrReportForm->width(), PrReportForm->height() - 150);
                    phaseLine = lastLine();
                    phase = Phase::Resized;
                }
                break;
            case Phase::Resized:
                checkFollowing("following after a resize");
                // Then scrolls back to read what came before the rows.
                if (lastLine() >= phaseLine + 5 && samples[phaseIndex] > 3) {
                    QTest::mouseClick(bar, Qt::LeftButton, {},
                                      QPoint(bar->width() / 2, bar->height() / 4));
                    readingTop = topLine();
                    phaseLine = lastLine();
                    phase = Phase::ScrolledBack;
                }
                break;
            case Phase::ScrolledBack:
                if (topLine() != readingTop)
                    faults.append(
                        u"scrolled back: the top line moved from %1 to %2"_s.arg(readingTop)
                            .arg(topLine()));
                if (lastLine() >= phaseLine + 5) {
                    // And goes back to the end with the keyboard.
                    memo()->setFocus();
                    QTest::keyClick(memo(), Qt::Key_End);
                    stuckAt = -1;
                    phase = Phase::FollowingAgain;
                }
                break;
            case Phase::FollowingAgain:
                checkFollowing("following again");
                break;
            }
        });

        // The window as wide as it comes, where long lines of the server
        // bring the horizontal scroll bar, and taller, so that the user can
        // make it shorter.
        TPrReportForm *report = SharedPrReportForm();
        report->resize(report->minimumWidth(), 480);
        TDBData data;
        Platform::MessageBoxRecorder boxes;
        const QString file = TestServer::freshPath(u"rv"_s, u"fbk"_s);
        sampler.start();
        QVERIFY(data.Backup(DbOps::server(), m_large, u"TCP"_s, u"SYSDBA"_s, DbOps::adminPassword(),
                            file, TBackupOptions()));
        sampler.stop();
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; "_s)));
        QVERIFY2(phase == Phase::FollowingAgain && samples[3] > 0,
                 qPrintable(u"samples while following %1, after the resize %2, scrolled back %3,"
                            " following again %4"_s.arg(samples[0])
                                .arg(samples[1])
                                .arg(samples[2])
                                .arg(samples[3])));

        // The closing lines of the server are in view at the end.
        QVERIFY(PrReportForm->isVisible());
        QTRY_COMPARE(bottomLine(), lastLine());
        const QString closing = memo()->document()->findBlockByNumber(bottomLine()).text();
        QVERIFY2(closing.contains(u"closing file"_s), qPrintable(closing));
        QVERIFY(lastLine() > 1000);
    }
};

QTEST_MAIN(TestReportView)
#include "tst_reportview.moc"
