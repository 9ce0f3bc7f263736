/*
 * Checks the about dialog: each child widget is found by its object name and is the same object as
 * the member the form exposes, and its fixed texts, size and icon are checked. It also checks
 * where the version label gets its text, that the two link labels hand a URL to the platform's
 * opener, and which keys close the dialog. Each test builds its own dialog. The link tests create
 * a Platform::UrlOpenRecorder first, so a click is recorded rather than opened.
 */
#include "app/aboutform.h"
#include "platform/shell_gui.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestAboutForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clears the application version after each test, so the version set by one row of version
    // cannot carry over into the next test.
    void cleanup() { QCoreApplication::setApplicationVersion(QString()); }

    void components()
    {
        TAboutForm box;
        QCOMPARE(box.windowTitle(), u"О программе"_s);
        QCOMPARE(box.size(), QSize(415, 264));
        QCOMPARE(box.findChild<QPushButton *>(u"butClose"_s), box.butClose);
        QCOMPARE(box.findChild<QGroupBox *>(u"GroupBox1"_s), box.GroupBox1);
        QCOMPARE(box.findChild<QFrame *>(u"Panel1"_s), box.Panel1);
        // The two link labels are cast to QLabel so the braced list has a single element type;
        // each label needs an object name, and looking that name up must give back the same label.
        for (QLabel *label :
            {box.Image1, box.Label1, box.Label2, box.lbVersion, box.Label3,
                static_cast<QLabel *>(box.lbWeb), box.Label4, static_cast<QLabel *>(box.lbEMail)}) {
            QVERIFY(!label->objectName().isEmpty());
            QCOMPARE(box.findChild<QLabel *>(label->objectName()), label);
        }
        QCOMPARE(box.butClose->text(), u"Закрыть"_s);
        QCOMPARE(box.Label1->text(), u"Торналин"_s);
        QCOMPARE(box.Label2->text(), u"Версия:"_s);
        QVERIFY(!box.Image1->pixmap().isNull());
        QCOMPARE(box.Image1->size(), QSize(37, 37));
        QCOMPARE(box.lbWeb->text(), u"https://velmo.example.org"_s);
        QCOMPARE(box.lbEMail->text(), u"support@velmo.example.org"_s);
        QCOMPARE(box.lbWeb->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(box.lbWeb->font().underline());
    }

    // The version the build gave the program; the macro when the application
    // object names none.
    void version_data()
    {
        QTest::addColumn<QString>("applicationVersion");
        QTest::addColumn<QString>("shown");
        QTest::newRow("application") << u"2.3.4.5"_s << u"2.3.4.5"_s;
        // With no application version set, the dialog falls back to the VELMO_VERSION build macro.
        // The check below that the expected text is not empty stops this row from passing on two
        // empty strings.
        QTest::newRow("build") << QString() << QStringLiteral(VELMO_VERSION);
    }

    void version()
    {
        QFETCH(QString, applicationVersion);
        QFETCH(QString, shown);
        QCoreApplication::setApplicationVersion(applicationVersion);
        TAboutForm box;
        QCOMPARE(box.lbVersion->text(), shown);
        QVERIFY(!shown.isEmpty());
    }

    void webLinkOpensTheSite()
    {
        // The recorder exists before the dialog and lasts through the click, so the URL is
        // collected here rather than passed to the desktop.
        Platform::UrlOpenRecorder opened;
        TAboutForm box;
        box.show();
        QTest::mouseClick(box.lbWeb, Qt::LeftButton);
        QCOMPARE(opened.urls(), QList<QUrl>{QUrl(u"https://velmo.example.org"_s)});
    }

    void mailLinkStartsAMessage()
    {
        Platform::UrlOpenRecorder opened;
        TAboutForm box;
        box.show();
        QTest::mouseClick(box.lbEMail, Qt::LeftButton);
        QCOMPARE(opened.urls().size(), 1);
        const QUrl url = opened.urls().first();
        QCOMPARE(url.scheme(), u"mailto"_s);
        QCOMPARE(url.path(), u"support@velmo.example.org"_s);
        // The subject is compared fully decoded, so how the Cyrillic text is percent-encoded
        // inside the URL does not matter.
        QCOMPARE(QUrlQuery(url).queryItemValue(u"subject"_s, QUrl::FullyDecoded),
            u"Программное обеспечение: Торналин"_s);
    }

    void clickOutsideTheLinksOpensNothing()
    {
        Platform::UrlOpenRecorder opened;
        TAboutForm box;
        box.show();
        QTest::mouseClick(box.Label1, Qt::LeftButton);
        // A right click on the web link must not count: only a left click on a link opens
        // anything.
        QTest::mouseClick(box.lbWeb, Qt::RightButton);
        QVERIFY(opened.urls().isEmpty());
    }

    void keysClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Esc") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }

    void keysClose()
    {
        QFETCH(int, key);
        TAboutForm box;
        // The result starts as Accepted, so the last check proves that the key itself set
        // Rejected, for Esc and for Enter alike.
        box.setResult(QDialog::Accepted);
        box.show();
        QVERIFY(box.isVisible());
        QTest::keyClick(&box, Qt::Key(key));
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestAboutForm)
#include "tst_aboutform.moc"
