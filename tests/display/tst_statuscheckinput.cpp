// The window on a real X display takes the user's keys while its status
// check waits for a host that drops connection attempts: the key comes from
// the X server, as a user's does, not sent into the widget by the test.
#include "../server/dbopsutil.h"
#include "loopbackports.h"
#include "testserver.h"

#include "app/mainform.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "pages/messageform.h"
#include "platform/messagebox.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestStatusCheckInput : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == u"xcb"_s,
                 "run through ctest: the test needs its own X display");
        QVERIFY(m_home.isValid());
    }

    void keyDuringTheStartUpCheck()
    {
        const LoopbackPorts::DroppingPort dropping;
        QVERIFY(dropping.port() > 0);
        const QString settings = m_home.filePath(u"window.settings"_s);
        QVERIFY(DbOps::writeSettings(
            settings,
            {DbOps::description(u"Основная"_s, u"127.0.0.1/%1"_s.arg(dropping.port()),
                                u"/data/main.fdb"_s, u"x"_s)},
            {}));
        TConfigData::setDefaultFileName(settings);
        Platform::MessageBoxRecorder boxes;

        TMainForm form(QStringList{u"velmo"_s});
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The check has begun and waits for the host, which takes ten
        // seconds to give up.
        QTest::qWait(300);
        QVERIFY(form.CheckingStatus());
        QVERIFY(!form.messageForm()->isVisible());

        QElapsedTimer clock;
        clock.start();
        QVERIFY(QProcess::execute(u"xdotool"_s, {u"key"_s, u"F4"_s}) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(form.messageForm()->isVisible(), 15000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Taken during the check, not after it.
        QVERIFY(form.CheckingStatus());
        QCOMPARE(form.messageForm()->GetHeader(), u"Резервирование базы данных"_s);
        TConfigData::setDefaultFileName(QString());
    }
};

QTEST_MAIN(TestStatusCheckInput)
#include "tst_statuscheckinput.moc"
