/*
 * Tests the message page that carries an operation's OK button, header, help text and two flags:
 * CloseOnOK hides the page after the operation returns, and HideOKOnRun hides the button while it
 * runs. Most slots build a TMessageForm, set flags and OnOK, then click the button or call DoOK
 * and check visibility, exceptions and re-entry. CountingPage derives straight from
 * TCustomMessageForm to count the HideOKOnRunChanged calls the base class makes. Message boxes are
 * caught by Platform::MessageBoxRecorder, so the tests check the box text and flags without
 * showing anything.
 */
#include "pages/helptexts.h"
#include "pages/messageform.h"
#include "platform/messagebox.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// The smallest page: counts the calls of HideOKOnRunChanged.
class CountingPage final : public TCustomMessageForm
{
public:
    // Keeps the caption in m_caption, so these two overrides work without any widget.
    void SetOKCaption(const QString &caption) override { m_caption = caption; }
    QString GetOKCaption() const override { return m_caption; }

    // Each value passed to HideOKOnRunChanged, in call order; hideOKOnRunChangedOnlyOnChange
    // compares this list.
    QList<bool> changes;

protected:
    // Records the value and does nothing else, so the test sees exactly when the base class calls
    // the hook.
    void HideOKOnRunChanged(bool value) override { changes.append(value); }

private:
    QString m_caption;
};

} // namespace

class TestMessageForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void components()
    {
        TMessageForm page;
        // Each pointer the page exposes must be the child found under that object name, so the
        // names and the members stay in step.
        QCOMPARE(page.findChild<QLabel *>(u"lbHeader"_s), page.lbHeader);
        QCOMPARE(page.findChild<QGroupBox *>(u"gbxMessage"_s), page.gbxMessage);
        QCOMPARE(page.findChild<QTextEdit *>(u"redMessage"_s), page.redMessage);
        QCOMPARE(page.findChild<QLabel *>(u"Label1"_s), page.Label1);
        QCOMPARE(page.findChild<QPushButton *>(u"btnOK"_s), page.btnOK);
        QVERIFY(page.gbxMessage->isAncestorOf(page.redMessage));
        QVERIFY(page.redMessage->isReadOnly());
        QVERIFY(!page.redMessage->isEnabled());
        QCOMPARE(page.Label1->text(), u"Дополнительная информация отсутствует"_s);
        QVERIFY(page.btnOK->text().isEmpty());
        QCOMPARE(page.lbHeader->height(), 24);
    }

    void constructedEmpty()
    {
        TMessageForm page;
        QVERIFY(!page.OnOK);
        QVERIFY(!page.CloseOnOK());
        QVERIFY(!page.HideOKOnRun());
    }

    void captionAndHeaderThroughTheProtocol()
    {
        TMessageForm page;
        // Going through the TCustomHMMessageForm reference checks that the setters and getters
        // reach this page's button and header label.
        TCustomHMMessageForm &protocol = page;
        protocol.SetOKCaption(u"Выполнить"_s);
        protocol.SetHeader(u"Резервирование базы данных"_s);
        QCOMPARE(page.btnOK->text(), u"Выполнить"_s);
        QCOMPARE(page.lbHeader->text(), u"Резервирование базы данных"_s);
        QCOMPARE(protocol.GetOKCaption(), u"Выполнить"_s);
        QCOMPARE(protocol.GetHeader(), u"Резервирование базы данных"_s);
    }

    void okFiresTheEventWithThePage()
    {
        TMessageForm page;
        page.show();
        QList<QObject *> senders;
        page.OnOK = [&](QObject *sender) { senders.append(sender); };
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        // The sender passed to OnOK is the page itself, not the button that was clicked.
        QCOMPARE(senders, QList<QObject *>{&page});
    }

    // What the button and the page look like while the operation runs and
    // after it returns, for each combination of the two flags.
    void flags_data()
    {
        QTest::addColumn<bool>("closeOnOK");
        QTest::addColumn<bool>("hideOKOnRun");
        QTest::addColumn<bool>("buttonWhileRunning");
        QTest::addColumn<bool>("pageAfter");
        QTest::addColumn<bool>("buttonAfter");
        // Example: "hide only" hides the button while running and leaves it hidden afterwards,
        // while the page stays open. "both" also hides it while running, but closing the page
        // brings it back.
        QTest::newRow("neither") << false << false << true << true << true;
        QTest::newRow("close only") << true << false << true << false << true;
        QTest::newRow("hide only") << false << true << false << true << false;
        QTest::newRow("both") << true << true << false << false << true;
    }

    void flags()
    {
        QFETCH(bool, closeOnOK);
        QFETCH(bool, hideOKOnRun);
        QFETCH(bool, buttonWhileRunning);
        QFETCH(bool, pageAfter);
        QFETCH(bool, buttonAfter);

        TMessageForm page;
        page.SetCloseOnOK(closeOnOK);
        page.SetHideOKOnRun(hideOKOnRun);
        page.show();
        QVERIFY(page.btnOK->isVisible()); // the flag alone hides nothing
        // Starts at the opposite of the expected value, so a handler that never runs fails the
        // comparison.
        bool seen = !buttonWhileRunning;
        page.OnOK = [&](QObject *) { seen = page.btnOK->isVisible(); };
        page.btnOK->click();
        QCOMPARE(seen, buttonWhileRunning);
        QCOMPARE(page.isVisible(), pageAfter);
        // isVisibleTo is used because isVisible is false for every child once the page itself is
        // hidden.
        QCOMPARE(page.btnOK->isVisibleTo(&page), buttonAfter);
    }

    void noEventStillHidesAndCloses()
    {
        TMessageForm page;
        page.SetHideOKOnRun(true);
        page.show();
        page.btnOK->click();
        QVERIFY(page.isVisible());
        QVERIFY(!page.btnOK->isVisibleTo(&page));

        page.SetCloseOnOK(true);
        // The first click left the button hidden; showing it again lets the second click test
        // CloseOnOK on its own.
        page.btnOK->setVisible(true);
        page.btnOK->click();
        QVERIFY(!page.isVisible());
    }

    void closingBringsTheButtonBack()
    {
        TMessageForm page;
        page.SetHideOKOnRun(true);
        page.show();
        page.btnOK->click();
        QVERIFY(!page.btnOK->isVisibleTo(&page));
        QVERIFY(page.close());
        QVERIFY(!page.isVisible());
        page.show();
        // Showing the page again after close makes the button visible again, even though the
        // earlier run hid it.
        QVERIFY(page.btnOK->isVisible());
    }

    void turningHideOffBringsTheButtonBack()
    {
        TMessageForm page;
        page.SetHideOKOnRun(true);
        page.show();
        page.btnOK->click();
        QVERIFY(!page.btnOK->isVisible());
        page.SetHideOKOnRun(false);
        QVERIFY(page.btnOK->isVisible());
    }

    void hideOKOnRunChangedOnlyOnChange()
    {
        CountingPage page;
        page.SetHideOKOnRun(false);
        QVERIFY(page.changes.isEmpty());
        page.SetHideOKOnRun(true);
        page.SetHideOKOnRun(true);
        page.SetHideOKOnRun(false);
        // The first false and the repeated true give no call: only real changes reach the hook.
        QCOMPARE(page.changes, (QList<bool>{true, false}));
        QVERIFY(!page.HideOKOnRun());
    }

    void doOKCallsThenCloses()
    {
        CountingPage page;
        page.SetCloseOnOK(true);
        page.show();
        bool visibleDuringEvent = false;
        page.OnOK = [&](QObject *sender) {
            QCOMPARE(sender, &page);
            visibleDuringEvent = page.isVisible();
        };
        // DoOK runs the handler while the page is still visible and closes it only after the
        // handler returns.
        page.DoOK();
        QVERIFY(visibleDuringEvent);
        QVERIFY(!page.isVisible());
    }

    // An exception out of the operation leaves the page open; from DoOK it
    // passes on, from the button it is shown and the button comes back.
    void failingOperation()
    {
        TMessageForm page;
        page.SetCloseOnOK(true);
        page.SetHideOKOnRun(true);
        page.show();
        page.OnOK = [](QObject *) { throw std::runtime_error("Ошибка операции"); };

        // From DoOK the exception passes on to the caller, and the page stays open despite
        // CloseOnOK.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, page.DoOK());
        QVERIFY(page.isVisible());

        // The recorder is created after the DoOK call, so it counts only the box shown by the
        // button path.
        Platform::MessageBoxRecorder boxes;
        page.btnOK->click();
        QVERIFY(page.isVisible());
        QVERIFY(page.btnOK->isVisible());
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, u"Ошибка операции"_s);
        QCOMPARE(boxes.boxes().first().flags, 0x10u);

        // The page works again afterwards.
        int runs = 0;
        // The same page, after a failed run, runs the next handler once and closes as CloseOnOK
        // asks.
        page.OnOK = [&](QObject *) { ++runs; };
        page.btnOK->click();
        QCOMPARE(runs, 1);
        QVERIFY(!page.isVisible());
    }

    // The operation keeps the event loop running; a second confirmation that
    // arrives meanwhile must not start it again.
    void noSecondRunWhileRunning()
    {
        TMessageForm page;
        page.show();
        int runs = 0;
        page.OnOK = [&](QObject *) {
            ++runs;
            // The nested click and DoOK come while the first run is still going and must do
            // nothing, so runs stays 1. The click after the run returns gives 2, which shows the
            // guard is released.
            page.btnOK->click();
            page.DoOK();
        };
        page.btnOK->click();
        QCOMPARE(runs, 1);
        page.btnOK->click();
        QCOMPARE(runs, 2);
    }

    void handlerMayReplaceItself()
    {
        TMessageForm page;
        int first = 0;
        int second = 0;
        page.OnOK = [&](QObject *) {
            ++first;
            // Replacing OnOK from inside itself is allowed; the second DoOK calls the new handler
            // exactly once.
            page.OnOK = [&](QObject *) { ++second; };
        };
        page.DoOK();
        page.DoOK();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void messageShowsFormattedText()
    {
        TMessageForm page;
        page.show();
        // The expected plain text shows escaped backslash and braces as literal characters, while
        // &, < and > pass through unchanged.
        const QByteArray rtf
            = "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f3\\'f2\\'fc: {\\b C:\\\\db\\{1\\}}\\par"
              "\\'c1 & < >}";
        page.SetMessage(rtf);
        QVERIFY(page.gbxMessage->isVisible());
        // The note lies behind the group box, covered by it.
        const QPoint centre = page.Label1->geometry().center();
        QVERIFY(page.gbxMessage->geometry().contains(page.Label1->geometry()));
        // childAt at the label's centre finds the group box or one of its children, so the note is
        // covered.
        QWidget *top = page.childAt(centre);
        QVERIFY(top == page.gbxMessage || page.gbxMessage->isAncestorOf(top));
        QVERIFY(page.gbxMessage->autoFillBackground());
        QCOMPARE(page.redMessage->toPlainText(), u"Путь: C:\\db{1}\nБ & < >"_s);
        QCOMPARE(page.GetMessage(), rtf);
    }

    void emptyMessageShowsTheNote()
    {
        TMessageForm page;
        page.show();
        page.SetMessage(HelpTexts::load(u"_REPEATCLEARTABLES"));
        const QString shown = page.redMessage->toPlainText();
        QVERIFY(shown.startsWith(u"Не все таблицы"_s));

        // An empty message hides the group box to show the note behind it, but keeps the old text
        // in the editor. GetMessage still returns the earlier message.
        page.SetMessage(QByteArray());
        QVERIFY(!page.gbxMessage->isVisible());
        QVERIFY(page.Label1->isVisible());
        QCOMPARE(page.childAt(page.Label1->geometry().center()), page.Label1);
        QCOMPARE(page.redMessage->toPlainText(), shown); // kept behind the note
        QCOMPARE(page.GetMessage(), HelpTexts::load(u"_REPEATCLEARTABLES"));

        // A non-empty message brings the group box back over the note.
        page.SetMessage("{\\rtf1 new}");
        QVERIFY(page.gbxMessage->isVisible());
        QCOMPARE(page.redMessage->toPlainText(), u"new"_s);
    }

    // The main window docks the page by putting it into its panel's layout;
    // closing it on OK then hides the page, not the window.
    void dockedPageClosesAlone()
    {
        // The host stands in for the main window's panel: the page is a child in its layout, so
        // CloseOnOK hides only the page.
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        TMessageForm page;
        page.SetCloseOnOK(true);
        page.SetHideOKOnRun(true);
        page.SetOKCaption(u"Выполнить"_s);
        layout->addWidget(&page);
        host.show();
        QVERIFY(page.isVisible());
        page.btnOK->setFocus();

        int runs = 0;
        page.OnOK = [&](QObject *) { ++runs; };
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(host.isVisible());
        QVERIFY(!page.isVisible());
        page.show();
        QVERIFY(page.btnOK->isVisible());
        // Takes the stack page out of the host's layout and child list before the locals are
        // destroyed.
        layout->removeWidget(&page);
        page.setParent(nullptr);
    }
};

QTEST_MAIN(TestMessageForm)
#include "tst_messageform.moc"
