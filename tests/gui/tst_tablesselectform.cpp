// The tables page on its own: its buttons follow the list and the user's
// ticks, and a confirmation shows the running state until the page closes.
#include "pages/helptexts.h"
#include "pages/tablesselectform.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QList<bool> ticks(const TTablesSelectForm &page)
{
    QList<bool> result;
    for (int i = 0; i < page.ItemsChekedList->count(); ++i)
        result.append(page.ItemsChekedList->item(i)->checkState() == Qt::Checked);
    return result;
}

// The user ticks or unticks item `row` with the keyboard.
void userToggles(TTablesSelectForm &page, int row)
{
    page.ItemsChekedList->setCurrentRow(row);
    QTest::keyClick(page.ItemsChekedList, Qt::Key_Space);
}

} // namespace

class TestTablesSelectForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void components()
    {
        TTablesSelectForm page;
        QCOMPARE(page.objectName(), u"TablesSelectForm"_s);
        for (const QString &name :
             {u"lbHeader"_s, u"GroupBox1"_s, u"redMessage"_s, u"Label1"_s, u"ItemsChekedList"_s,
              u"btnSelectAll"_s, u"btnUnselectAll"_s, u"btnOK"_s})
            QVERIFY2(page.findChild<QWidget *>(name), qPrintable(name));
        for (const QString &name : {u"actSelectAll"_s, u"actUnselectAll"_s, u"actApply"_s})
            QVERIFY2(page.findChild<QAction *>(name), qPrintable(name));
        QVERIFY(page.GroupBox1->isAncestorOf(page.ItemsChekedList));
        QVERIFY(page.redMessage->isReadOnly());
        QCOMPARE(page.btnSelectAll->text(), u"Выбрать все"_s);
        QCOMPARE(page.btnUnselectAll->text(), u"Отменить все"_s);
        QCOMPARE(page.Label1->text(), u"Дополнительная информация отсутствует"_s);
        QVERIFY(page.actApply->text().isEmpty());
        QVERIFY(!page.actApply->isEnabled());

        TCustomHMMessageForm &protocol = page;
        protocol.SetOKCaption(u"Выполнить"_s);
        protocol.SetHeader(u"Очистить таблицы"_s);
        QCOMPARE(page.btnOK->text(), u"Выполнить"_s);
        QCOMPARE(protocol.GetOKCaption(), u"Выполнить"_s);
        QCOMPARE(page.lbHeader->text(), u"Очистить таблицы"_s);
        QCOMPARE(protocol.GetHeader(), u"Очистить таблицы"_s);
    }

    // Select all and none work only on a list with items; they set apply.
    void selectButtonsFollowTheList()
    {
        TTablesSelectForm page;
        page.show();
        QVERIFY(!page.actSelectAll->isEnabled());
        QVERIFY(!page.actUnselectAll->isEnabled());
        QVERIFY(!page.btnSelectAll->isEnabled());

        page.AddItem(u"Клиенты"_s);
        page.AddItem(u"Заказы"_s);
        QVERIFY(page.actSelectAll->isEnabled());
        QVERIFY(page.btnUnselectAll->isEnabled());
        QCOMPARE(ticks(page), (QList<bool>{false, false}));

        QTest::mouseClick(page.btnSelectAll, Qt::LeftButton);
        QCOMPARE(ticks(page), (QList<bool>{true, true}));
        QVERIFY(page.actApply->isEnabled());
        QVERIFY(page.btnOK->isEnabled());
        QTest::mouseClick(page.btnUnselectAll, Qt::LeftButton);
        QCOMPARE(ticks(page), (QList<bool>{false, false}));
        QVERIFY(!page.actApply->isEnabled());

        page.ItemsChekedList->clear();
        QVERIFY(!page.actSelectAll->isEnabled());
        QVERIFY(!page.btnSelectAll->isEnabled());
    }

    // Apply follows the ticks, whoever sets them: the user, or the main
    // window refilling the list or ticking its report.
    void applyFollowsTheTicks()
    {
        TTablesSelectForm page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (const QString &text : {u"Первая"_s, u"Вторая"_s, u"Третья"_s})
            page.AddItem(text);
        userToggles(page, 1);
        QCOMPARE(ticks(page), (QList<bool>{false, true, false}));
        QVERIFY(page.actApply->isEnabled());
        userToggles(page, 2);
        userToggles(page, 1);
        QVERIFY(page.actApply->isEnabled()); // the third is still ticked
        userToggles(page, 2);
        QCOMPARE(ticks(page), (QList<bool>{false, false, false}));
        QVERIFY(!page.actApply->isEnabled());

        page.ItemsChekedList->item(0)->setCheckState(Qt::Checked);
        QVERIFY(page.actApply->isEnabled());
        QVERIFY(page.btnOK->isEnabled());
        page.ItemsChekedList->clear();
        QVERIFY(!page.actApply->isEnabled());
        page.AddItem(u"Новая"_s);
        QVERIFY(!page.actApply->isEnabled());
        page.SetAllChecked(true);
        QVERIFY(page.actApply->isEnabled());
        page.ItemsChekedList->clear(); // refilled while ticked
        page.AddItem(u"Новая"_s);
        QVERIFY(!page.actApply->isEnabled());
        QVERIFY(!page.btnOK->isEnabled());

        // A click on the tick box counts as the user's too.
        page.SetAllChecked(false);
        page.ItemsChekedList->item(0)->setCheckState(Qt::Unchecked);
        const QRect rect = page.ItemsChekedList->visualItemRect(page.ItemsChekedList->item(0));
        QTest::mouseClick(page.ItemsChekedList->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + rect.height() / 2, rect.center().y()));
        QCOMPARE(ticks(page), QList<bool>{true});
        QVERIFY(page.actApply->isEnabled());
    }

    // With HideOKOnRun the button goes and the select buttons lock while the
    // operation runs and after it; closing the page brings them back.
    void runningState()
    {
        TTablesSelectForm page;
        page.SetOKCaption(u"Выполнить"_s);
        page.SetHideOKOnRun(true);
        page.show();
        page.AddItem(u"Клиенты"_s);
        page.SetAllChecked(true);
        bool buttonDuringRun = true;
        bool selectDuringRun = true;
        int calls = 0;
        page.OnOK = [&](QObject *sender) {
            ++calls;
            QCOMPARE(sender, &page);
            buttonDuringRun = page.btnOK->isVisible();
            selectDuringRun = page.btnSelectAll->isEnabled();
        };
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QVERIFY(!buttonDuringRun);
        QVERIFY(!selectDuringRun);
        QVERIFY(page.isVisible()); // CloseOnOK is not set: the page stays
        QVERIFY(!page.btnOK->isVisible());
        QVERIFY(!page.btnUnselectAll->isEnabled());

        page.close();
        page.show();
        QVERIFY(page.btnOK->isVisible());
        QVERIFY(page.btnSelectAll->isEnabled());
        QVERIFY(page.btnUnselectAll->isEnabled());

        // Without HideOKOnRun nothing hides.
        page.SetHideOKOnRun(false);
        page.OnOK = [&](QObject *) { buttonDuringRun = page.btnOK->isVisible(); };
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QVERIFY(buttonDuringRun);
        QVERIFY(page.btnOK->isVisible());
    }

    // An exception out of the operation is shown, and the page is usable again.
    void failedOperationBringsTheButtonsBack()
    {
        Platform::MessageBoxRecorder boxes;
        TTablesSelectForm page;
        page.SetHideOKOnRun(true);
        page.show();
        page.AddItem(u"Клиенты"_s);
        page.SetAllChecked(true);
        page.OnOK = [](QObject *) { throw std::runtime_error("server gone"); };
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, u"server gone"_s);
        QVERIFY(page.btnOK->isVisible());
        QVERIFY(page.btnSelectAll->isEnabled());
    }

    // An empty message hides the display and shows the note; the list stays.
    void message()
    {
        TTablesSelectForm page;
        page.show();
        const QByteArray text = HelpTexts::load(u"_CLEARTABLES");
        QVERIFY(!text.isEmpty());
        page.SetMessage(text);
        QVERIFY(page.redMessage->isVisible());
        QVERIFY(page.redMessage->toPlainText().contains(u"Выберите таблицы"_s));
        QCOMPARE(page.GetMessage(), text);
        page.SetMessage(QByteArray());
        QVERIFY(!page.redMessage->isVisible());
        QVERIFY(page.Label1->isVisible());
        QVERIFY(page.ItemsChekedList->isVisible());
        QCOMPARE(page.GetMessage(), text); // kept behind the note
    }
};

QTEST_MAIN(TestTablesSelectForm)
#include "tst_tablesselectform.moc"
