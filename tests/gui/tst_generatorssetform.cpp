// The generators page on its own: the edit state that the spin box starts
// and Change or Cancel end, and what a selected row shows.
#include "common/keyedlist.h"
#include "pages/generatorssetform.h"
#include "pages/int64spinedit.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

QTreeWidgetItem *addRow(TGeneratorsSetForm &page, const QString &description, const QString &value)
{
    return new QTreeWidgetItem(page.lvwItems, {description, value});
}

// Which of Change, Cancel, Refresh and OK are usable, as the buttons show it.
QList<bool> buttons(const TGeneratorsSetForm &page)
{
    return {page.btnEdit->isEnabled(), page.btnCancel->isEnabled(), page.btnRefresh->isEnabled(),
            page.btnOK->isEnabled()};
}

const QList<bool> idle{false, false, true, true};
const QList<bool> editing{true, true, false, false};

} // namespace

class TestGeneratorsSetForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void components()
    {
        TGeneratorsSetForm page;
        QCOMPARE(page.objectName(), u"GeneratorsSetForm"_s);
        for (const QString &name :
             {u"lbHeader"_s, u"GroupBox1"_s, u"lvwItems"_s, u"Label1"_s, u"sedValue"_s,
              u"btnEdit"_s, u"btnCancel"_s, u"btnRefresh"_s, u"btnOK"_s})
            QVERIFY2(page.findChild<QWidget *>(name), qPrintable(name));
        QCOMPARE(page.lvwItems->headerItem()->text(0), u"Описание"_s);
        QCOMPARE(page.lvwItems->headerItem()->text(1), u"Значение"_s);
        // The widest value a generator can hold fits its column whole.
        QVERIFY(page.lvwItems->header()->sectionSize(1) >=
                page.lvwItems->fontMetrics().horizontalAdvance(u"-9223372036854775808"_s) + 8);
        QVERIFY(!page.lvwItems->header()->sectionsClickable());
        QCOMPARE(page.Label1->text(), u"Значение"_s);
        QCOMPARE(page.sedValue->minimum(), std::numeric_limits<qint64>::min());
        QCOMPARE(page.sedValue->maximum(), std::numeric_limits<qint64>::max());
        QCOMPARE(page.btnEdit->text(), u"Изменить"_s);
        QCOMPARE(page.btnCancel->text(), u"Отменить"_s);
        QCOMPARE(page.btnRefresh->text(), u"Обновить"_s);
        QCOMPARE(page.actChange->shortcut(), QKeySequence(Qt::Key_Return));
        QCOMPARE(page.actCancel->shortcut(), QKeySequence(Qt::Key_Escape));
        QCOMPARE(page.actRefresh->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QCOMPARE(page.actions(),
                 (QList<QAction *>{page.actChange, page.actCancel, page.actRefresh, page.actOK}));
        QVERIFY(!page.EditState());
        QCOMPARE(buttons(page), idle);

        TCustomHMessageForm &protocol = page;
        protocol.SetOKCaption(u"Выполнить"_s);
        protocol.SetHeader(u"Задать значения генераторов ключей"_s);
        QCOMPARE(page.actOK->text(), u"Выполнить"_s);
        QCOMPARE(page.btnOK->text(), u"Выполнить"_s);
        QCOMPARE(protocol.GetOKCaption(), u"Выполнить"_s);
        QCOMPARE(page.lbHeader->text(), u"Задать значения генераторов ключей"_s);
    }

    void setEditState()
    {
        TGeneratorsSetForm page;
        QSignalSpy changes(page.actOK, &QAction::changed);
        page.SetEditState(false); // the same value: nothing happens
        QCOMPARE(changes.count(), 0);
        page.SetEditState(true);
        QVERIFY(page.EditState());
        QCOMPARE(buttons(page), editing);
        page.SetEditState(false);
        QCOMPARE(buttons(page), idle);
    }

    // A selected row shows its value, over the whole 64-bit range; only
    // text that is no number shows 0.
    void selectionShowsTheValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("plain") << u"1500"_s << qint64(1500);
        QTest::newRow("negative") << u"-7"_s << qint64(-7);
        QTest::newRow("beyond 32 bits") << u"4294967296"_s << qint64(4294967296);
        QTest::newRow("not a number") << u"abc"_s << qint64(0);
        QTest::newRow("64-bit maximum")
            << u"9223372036854775807"_s << std::numeric_limits<qint64>::max();
        QTest::newRow("64-bit minimum")
            << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min();
    }

    void selectionShowsTheValue()
    {
        QFETCH(QString, text);
        QFETCH(qint64, shown);
        TGeneratorsSetForm page;
        QVERIFY(!page.sedValue->isEnabled());
        addRow(page, u"Первый"_s, u"42"_s);
        QTreeWidgetItem *row = addRow(page, u"Второй"_s, text);
        page.lvwItems->setCurrentItem(page.lvwItems->topLevelItem(0));
        QCOMPARE(page.sedValue->value(), qint64(42));
        page.lvwItems->setCurrentItem(row);
        QCOMPARE(page.sedValue->value(), shown);
        QVERIFY(page.sedValue->isEnabled());
        QVERIFY(!page.EditState()); // showing a value is no edit
        QCOMPARE(row->text(1), text);
    }

    // Typing starts the edit; Change writes the value into the row, Cancel
    // shows the row's value again.
    void changeAndCancel()
    {
        TGeneratorsSetForm page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTreeWidgetItem *first = addRow(page, u"Первый"_s, u"10"_s);
        QTreeWidgetItem *second = addRow(page, u"Второй"_s, u"20"_s);
        page.lvwItems->setCurrentItem(first);

        page.sedValue->setFocus();
        page.sedValue->selectAll();
        QTest::keyClicks(page.sedValue, u"77"_s);
        QVERIFY(page.EditState());
        QCOMPARE(buttons(page), editing);
        QTest::keyClick(page.sedValue, Qt::Key_Escape);
        QVERIFY(!page.EditState());
        QCOMPARE(page.sedValue->value(), qint64(10));
        QCOMPARE(first->text(1), u"10"_s);

        page.sedValue->selectAll();
        QTest::keyClicks(page.sedValue, u"345"_s);
        QTest::keyClick(page.sedValue, Qt::Key_Return);
        QVERIFY(!page.EditState());
        QCOMPARE(first->text(1), u"345"_s);
        QCOMPARE(second->text(1), u"20"_s);

        // Enter outside the edit state changes nothing.
        page.lvwItems->setCurrentItem(second);
        QTest::keyClick(page.sedValue, Qt::Key_Return);
        QCOMPARE(second->text(1), u"20"_s);

        // Another row chosen while editing: its value shows, the edit stays
        // until Change or Cancel, and Change writes into the chosen row.
        page.sedValue->selectAll();
        QTest::keyClicks(page.sedValue, u"9"_s);
        page.lvwItems->setCurrentItem(first);
        QCOMPARE(page.sedValue->value(), qint64(345));
        QVERIFY(page.EditState());
        page.actChange->trigger();
        QCOMPARE(first->text(1), u"345"_s);
        QCOMPARE(second->text(1), u"20"_s);
    }

    // What the user types is written whole, or refused with a message that
    // leaves the row and the edit as they were.
    void typedValues_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written"); // empty: refused
        QTest::newRow("64-bit maximum") << u"9223372036854775807"_s << u"9223372036854775807"_s;
        QTest::newRow("64-bit minimum") << u"-9223372036854775808"_s << u"-9223372036854775808"_s;
        QTest::newRow("minus one") << u"-1"_s << u"-1"_s;
        QTest::newRow("beyond 32 bits") << u"6000000000"_s << u"6000000000"_s;
        QTest::newRow("letters after digits") << u"12a"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("beyond 64 bits") << u"9223372036854775808"_s << QString();
        QTest::newRow("a lone minus") << u"-"_s << QString();
    }

    void typedValues()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        Platform::MessageBoxRecorder boxes;
        TGeneratorsSetForm page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTreeWidgetItem *row = addRow(page, u"Первый"_s, u"10"_s);
        page.lvwItems->setCurrentItem(row);
        page.sedValue->setFocus();
        page.sedValue->selectAll();
        QTest::keyClick(page.sedValue, Qt::Key_Delete);
        QTest::keyClicks(page.sedValue, typed);
        QCOMPARE(page.sedValue->text(), typed); // taken whole, nothing cut
        QVERIFY(page.EditState());
        QTest::mouseClick(page.btnEdit, Qt::LeftButton);
        if (written.isEmpty()) {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().at(0).text, u"Значение генератора должно быть целым числом от "
                                               u"-9223372036854775808 до 9223372036854775807."_s);
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
            QCOMPARE(row->text(1), u"10"_s);
            QVERIFY(page.EditState());
            QCOMPARE(page.sedValue->text(), typed);
        } else {
            QVERIFY(boxes.boxes().isEmpty());
            QCOMPARE(row->text(1), written);
            QVERIFY(!page.EditState());
        }
    }

    // The arrows step within the range and stop at its ends.
    void stepsStopAtTheEnds()
    {
        TGeneratorsSetForm page;
        page.sedValue->setValue(std::numeric_limits<qint64>::max() - 1);
        page.sedValue->stepUp();
        page.sedValue->stepUp();
        QCOMPARE(page.sedValue->value(), std::numeric_limits<qint64>::max());
        page.sedValue->setValue(-1);
        page.sedValue->stepUp();
        QCOMPARE(page.sedValue->value(), qint64(0));
        page.sedValue->setValue(std::numeric_limits<qint64>::min());
        page.sedValue->stepDown();
        QCOMPARE(page.sedValue->value(), std::numeric_limits<qint64>::min());
    }

    // Change without a selected row ends the edit and writes nowhere.
    void changeWithoutSelection()
    {
        TGeneratorsSetForm page;
        QTreeWidgetItem *row = addRow(page, u"Первый"_s, u"10"_s);
        page.SetEditState(true);
        page.actChange->trigger();
        QVERIFY(!page.EditState());
        QCOMPARE(row->text(1), u"10"_s);
    }

    // Without a current database the page reads nothing and lists nothing.
    void refreshWithoutDatabase()
    {
        TGeneratorsSetForm page;
        addRow(page, u"Старый"_s, u"1"_s);
        KeyedList list;
        QVERIFY(!page.LoadGenerators(&list));
        QVERIFY(!page.LoadGenerators(nullptr));
        page.RefreshGenerators();
        QCOMPARE(page.lvwItems->topLevelItemCount(), 0);
        QVERIFY(!page.sedValue->isEnabled());
        QCOMPARE(page.sedValue->value(), qint64(0));
    }

    // OK fires the event; with HideOKOnRun the button is gone during the
    // run, and closing the page brings it back.
    void ok()
    {
        TGeneratorsSetForm page;
        page.SetOKCaption(u"Выполнить"_s);
        page.show();
        int calls = 0;
        bool visibleDuringRun = true;
        page.OnOK = [&](QObject *sender) {
            ++calls;
            QCOMPARE(sender, &page);
            visibleDuringRun = page.btnOK->isVisible();
        };
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QVERIFY(visibleDuringRun);

        page.SetHideOKOnRun(true);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(calls, 2);
        QVERIFY(!visibleDuringRun);
        QVERIFY(!page.btnOK->isVisible());
        page.close();
        QVERIFY(page.actOK->isVisible());
        page.show();
        QVERIFY(page.btnOK->isVisible());
        QVERIFY(page.btnOK->isEnabled());
    }
};

QTEST_MAIN(TestGeneratorsSetForm)
#include "tst_generatorssetform.moc"
