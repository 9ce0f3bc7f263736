/*
 * Checks the values editor form, which keeps its own list of name/value lines alongside a
 * two-column tree showing names in column 1 and values in column 0. Helpers read both sides,
 * rowNames and rowValues from the tree and lineNames through ItemCount and GetItemName, so each
 * test can confirm the two stay in step after adds, deletes, clears and in-place edits.
 * ChangeCounter counts OnChange reports, MessageBoxRecorder catches refusals and confirmations,
 * and CountingEditor checks that the refresh button reaches a FillList override.
 */
#include "common/messages.h"
#include "config/storabletext.h"
#include "platform/messagebox.h"
#include "settings/actionlist.h"
#include "settings/valueseditorform.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// Counts the changes the editor reports to its host.
struct ChangeCounter
{
    int changes = 0;
    void attach(TValuesEditorForm &editor)
    {
        // The lambda keeps this counter's address, so the counter must outlive any change the
        // editor reports.
        editor.OnChange = [this](QObject *) { ++changes; };
    }
};

// Reads column 1, where the editor puts names; column 0 holds values, as
// captionsGoToHeaderAndColumns checks.
QStringList rowNames(const TValuesEditorForm &editor)
{
    QStringList names;
    for (int i = 0; i < editor.lvwItems->topLevelItemCount(); ++i)
        names.append(editor.lvwItems->topLevelItem(i)->text(1));
    return names;
}

QStringList rowValues(const TValuesEditorForm &editor)
{
    QStringList values;
    for (int i = 0; i < editor.lvwItems->topLevelItemCount(); ++i)
        values.append(editor.lvwItems->topLevelItem(i)->text(0));
    return values;
}

// Names as the editor's own lines hold them, compared with the tree rows to prove both match.
QStringList lineNames(const TValuesEditorForm &editor)
{
    QStringList names;
    for (int i = 0; i < editor.ItemCount(); ++i)
        names.append(editor.GetItemName(i));
    return names;
}

// Selects the given rows, then makes the first of them current with NoUpdate so the selection just
// built is kept; an empty list leaves no row selected and the current item as it was.
void select(TValuesEditorForm &editor, const QList<int> &rows)
{
    editor.lvwItems->clearSelection();
    for (int row : rows)
        editor.lvwItems->topLevelItem(row)->setSelected(true);
    if (!rows.isEmpty())
        editor.lvwItems->setCurrentItem(editor.lvwItems->topLevelItem(rows.first()), 0,
                                        QItemSelectionModel::NoUpdate);
}

// A subclass whose source is a fixed list, to see that "Обновить" reaches it.
class CountingEditor final : public TValuesEditorForm
{
public:
    int fills = 0;
    // Replaces FillList without calling the base version, so a refresh only counts.
    void FillList() override { ++fills; }
};

} // namespace

class TestValuesEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void componentsAndActions()
    {
        TValuesEditorForm editor;
        for (const QString &name : {u"lbHeaderTable"_s, u"lvwItems"_s, u"btnChangeItem"_s,
                                    u"btnDeleteItem"_s, u"btnRefreshItems"_s, u"aclValueEditor"_s})
            QVERIFY2(editor.findChild<QObject *>(name), qPrintable(name));
        QCOMPARE(editor.btnRefreshItems->text(), u"Обновить"_s);
        QCOMPARE(editor.actEditItem->text(), u"Изменить"_s);
        // Here Ctrl+Insert edits, and select-all is enabled even on the empty list, unlike edit
        // and delete.
        QCOMPARE(editor.actEditItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
        QVERIFY(!editor.actEditItem->isEnabled());
        QCOMPARE(editor.actDeleteItem->text(), u"Удалить"_s);
        QCOMPARE(editor.actDeleteItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QVERIFY(!editor.actDeleteItem->isEnabled());
        QCOMPARE(editor.actSelectAllItems->text(), u"Выбрать все"_s);
        QCOMPARE(editor.actSelectAllItems->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QVERIFY(editor.actSelectAllItems->isEnabled());
        QCOMPARE(editor.btnChangeItem->text(), u"Изменить"_s);
        QVERIFY(!editor.btnChangeItem->isEnabled());
    }

    void captionsGoToHeaderAndColumns()
    {
        TValuesEditorForm editor;
        editor.SetHeader(u"Общий список таблиц"_s);
        editor.SetNameColumnCaption(u"Таблица"_s);
        editor.SetValueColumnCaption(u"Описание"_s);
        QCOMPARE(editor.lbHeaderTable->text(), u"Общий список таблиц"_s);
        QCOMPARE(editor.lvwItems->headerItem()->text(1), u"Таблица"_s);
        QCOMPARE(editor.lvwItems->headerItem()->text(0), u"Описание"_s);
    }

    void addItemKeepsLinesAndRowsInStep()
    {
        TValuesEditorForm editor;
        ChangeCounter counter;
        counter.attach(editor);
        // An empty name is refused and reports no change.
        QVERIFY(!editor.AddItem(QString(), u"x"_s));
        QCOMPARE(editor.ItemCount(), 0);
        QCOMPARE(counter.changes, 0);

        QVERIFY(editor.AddItem(u"ORDERS"_s, u"Заказы"_s));
        // A repeated name is accepted as a second line and row.
        QVERIFY(editor.AddItem(u"ORDERS"_s, u"Второй"_s));
        QCOMPARE(editor.ItemCount(), 2);
        QCOMPARE(rowNames(editor), QStringList({u"ORDERS"_s, u"ORDERS"_s}));
        QCOMPARE(rowValues(editor), QStringList({u"Заказы"_s, u"Второй"_s}));
        // The first line of a name wins; a name in other letter case is
        // another database object.
        QCOMPARE(editor.GetItemValue(u"ORDERS"_s), u"Заказы"_s);
        QCOMPARE(editor.GetItemValue(u"orders"_s), QString());
        QCOMPARE(editor.GetItemValue(u"NONE"_s), QString());
        // One change per successful add; the refused one adds none.
        QCOMPARE(counter.changes, 2);
    }

    void deleteItemByName()
    {
        TValuesEditorForm editor;
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
            editor.AddItem(name, QString());
        ChangeCounter counter;
        counter.attach(editor);
        QVERIFY(!editor.DeleteItemByName(QString()));
        QVERIFY(!editor.DeleteItemByName(u"Z"_s));
        // Names match with case, so b does not remove B; empty and unknown names return false
        // without a change report.
        QVERIFY(!editor.DeleteItemByName(u"b"_s));
        QCOMPARE(counter.changes, 0);
        QVERIFY(editor.DeleteItemByName(u"B"_s));
        QCOMPARE(lineNames(editor), QStringList({u"A"_s, u"C"_s}));
        QCOMPARE(rowNames(editor), QStringList({u"A"_s, u"C"_s}));
        QCOMPARE(counter.changes, 1);
    }

    void clearItemsEmptiesBoth()
    {
        TValuesEditorForm editor;
        editor.AddItem(u"A"_s, u"a"_s);
        ChangeCounter counter;
        counter.attach(editor);
        editor.ClearItems();
        QCOMPARE(editor.ItemCount(), 0);
        QCOMPARE(editor.lvwItems->topLevelItemCount(), 0);
        // Clearing one item reports a single change and empties both the lines and the tree.
        QCOMPARE(counter.changes, 1);
    }

    void editingToEmptyKeepsTheLineAndTheRow()
    {
        TValuesEditorForm editor;
        editor.AddItem(u"A"_s, u"описание"_s);
        editor.AddItem(u"B"_s, u"другое"_s);
        // An empty description keeps the line and its row; GetItemValue then gives a null string.
        editor.lvwItemsEdited(0, QString());
        QCOMPARE(editor.ItemCount(), 2);
        QCOMPARE(lineNames(editor), QStringList({u"A"_s, u"B"_s}));
        QCOMPARE(editor.GetItemValue(u"A"_s), QString());
        QCOMPARE(rowValues(editor), QStringList({QString(), u"другое"_s}));
        // A description given again goes into the same line.
        editor.lvwItemsEdited(0, u"снова"_s);
        QCOMPARE(lineNames(editor), QStringList({u"A"_s, u"B"_s}));
        QCOMPARE(editor.GetItemValue(u"A"_s), u"снова"_s);
        QCOMPARE(rowValues(editor), QStringList({u"снова"_s, u"другое"_s}));
    }

    // A name that the settings file cannot hold gets no description; it may
    // stay listed without one.
    void unstorableNameGetsNoDescription()
    {
        TValuesEditorForm editor;
        editor.setWindowTitle(u"Генераторы"_s);
        // gen$x is a name the settings file cannot hold; editing its description shows one warning
        // titled with the window title, QTRY waits while the event loop runs, and the value stays
        // null.
        editor.AddItem(u"gen$x"_s, QString());
        Platform::MessageBoxRecorder boxes;
        editor.lvwItemsEdited(0, u"описание"_s);
        QTRY_COMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, StorableText::nameRefusal(u"gen$x"_s));
        QCOMPARE(boxes.boxes().first().caption, u"Генераторы"_s);
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        QCOMPARE(editor.GetItemValue(u"gen$x"_s), QString());
        QCOMPARE(rowValues(editor), QStringList({QString()}));
        // Clearing is always possible.
        editor.lvwItemsEdited(0, QString());
        QCOMPARE(boxes.boxes().size(), 1);
    }

    void inPlaceEditThroughTheAction()
    {
        TValuesEditorForm editor;
        editor.resize(400, 320);
        // The form is shown and exposed so the tree can open its in-place line edit.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.AddItem(u"A"_s, u"старое"_s);
        editor.AddItem(u"B"_s, QString());
        select(editor, {1});
        QVERIFY(editor.actEditItem->isEnabled());
        ChangeCounter counter;
        // Attached after the adds, so only the edit counts: one change when editing starts, a
        // second when Return commits.
        counter.attach(editor);
        QVERIFY(editor.aclValueEditor->IsShortCut(
            QKeyEvent(QEvent::KeyPress, Qt::Key_Insert, Qt::ControlModifier)));
        QCOMPARE(counter.changes, 1); // reported as the edit starts
        // While editing is open the line edit is a child of the tree.
        auto *field = editor.lvwItems->findChild<QLineEdit *>();
        QVERIFY(field);
        field->setText(u"Новое описание"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(editor.GetItemValue(u"B"_s), u"Новое описание"_s);
        QCOMPARE(rowValues(editor), QStringList({u"старое"_s, u"Новое описание"_s}));
        QCOMPARE(counter.changes, 2);
    }

    // The field in the list takes a description of any length, and one
    // longer than the settings file keeps is refused, not cut.
    void overLongDescriptionIsRefusedNotCut()
    {
        TValuesEditorForm editor;
        editor.setWindowTitle(u"Таблицы"_s);
        editor.SetValueColumnCaption(u"Описание"_s);
        editor.resize(400, 320);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.AddItem(u"A"_s, u"старое"_s);
        select(editor, {0});
        editor.EditItem();
        auto *field = editor.lvwItems->findChild<QLineEdit *>();
        QVERIFY(field);
        // One character over StorableText::MaxTextLength; the field keeps all of them, so the
        // limit is applied on commit, not by the field.
        const QString text(StorableText::MaxTextLength + 1, u'ж');
        field->setText(text);
        QCOMPARE(field->text().size(), text.size());
        Platform::MessageBoxRecorder boxes;
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(boxes.boxes().size(), 1);
        // The refusal names the value column's caption and the full length, and the old value is
        // kept.
        QCOMPARE(boxes.boxes().first().text,
                 StorableText::lengthRefusal(u"Описание"_s, text.size()));
        QCOMPARE(editor.GetItemValue(u"A"_s), u"старое"_s);
    }

    void threeUndescribedRowsDeleteTheMiddleOne()
    {
        TValuesEditorForm editor;
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
            editor.AddItem(name, QString());
        // All three values are empty, so only the name picks the row, and the tree and the lines
        // must lose the same one.
        QVERIFY(editor.DeleteItemByName(u"B"_s));
        QCOMPARE(rowNames(editor), QStringList({u"A"_s, u"C"_s}));
        QCOMPARE(lineNames(editor), QStringList({u"A"_s, u"C"_s}));
    }

    void deleteAsksOnlyForSeveralRows_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<int>("questions");
        // A single row goes without a question; two rows ask once, OK removes A and C, Cancel
        // keeps all three.
        QTest::newRow("one row, no question")
            << QList<int>{1} << int(Platform::IdOk) << QStringList({u"A"_s, u"C"_s}) << 0;
        QTest::newRow("two rows, OK")
            << QList<int>{0, 2} << int(Platform::IdOk) << QStringList({u"B"_s}) << 1;
        QTest::newRow("two rows, Cancel") << QList<int>{0, 2} << int(Platform::IdCancel)
                                          << QStringList({u"A"_s, u"B"_s, u"C"_s}) << 1;
    }

    void deleteAsksOnlyForSeveralRows()
    {
        QFETCH(QList<int>, rows);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        QFETCH(int, questions);
        TValuesEditorForm editor;
        editor.setWindowTitle(u"Таблицы"_s);
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
            editor.AddItem(name, name.toLower());
        select(editor, rows);
        QVERIFY(editor.actDeleteItem->isEnabled());
        MessageBoxRecorder boxes;
        boxes.addAnswer(answer);
        editor.actDeleteItem->trigger();
        QCOMPARE(boxes.boxes().size(), questions);
        if (questions) {
            // The question has no trailing newline and takes the window title as caption.
            QCOMPARE(boxes.boxes().first().text, Msg(82));
            QCOMPARE(boxes.boxes().first().caption, u"Таблицы"_s);
            QCOMPARE(boxes.boxes().first().flags, 0x21u);
        }
        QCOMPARE(lineNames(editor), left);
        QCOMPARE(rowNames(editor), left);
    }

    void actionsFollowTheSelection()
    {
        TValuesEditorForm editor;
        for (const QString &name : {u"A"_s, u"B"_s})
            editor.AddItem(name, QString());
        select(editor, {0});
        QVERIFY(editor.actEditItem->isEnabled());
        QVERIFY(editor.actDeleteItem->isEnabled());
        // Select all, then Edit: disabled with two rows, so nothing starts.
        ChangeCounter counter;
        counter.attach(editor);
        // Ctrl+A selects both rows, which disables Edit, so Ctrl+Insert is not taken and no edit
        // starts, as the zero change count shows.
        QVERIFY(editor.aclValueEditor->IsShortCut(
            QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier)));
        QCOMPARE(editor.lvwItems->selectedItems().size(), 2);
        QVERIFY(!editor.actEditItem->isEnabled());
        QVERIFY(!editor.aclValueEditor->IsShortCut(
            QKeyEvent(QEvent::KeyPress, Qt::Key_Insert, Qt::ControlModifier)));
        QCOMPARE(counter.changes, 0);
        select(editor, {});
        // With no selection, delete is off.
        QVERIFY(!editor.actDeleteItem->isEnabled());
    }

    void refreshCallsTheHookAndReportsAChange()
    {
        CountingEditor editor;
        ChangeCounter counter;
        counter.attach(editor);
        // One FillList call and one change report per click.
        editor.btnRefreshItems->click();
        QCOMPARE(editor.fills, 1);
        QCOMPARE(counter.changes, 1);
    }

    void closingClearsTheModifiedFlag()
    {
        TValuesEditorForm editor;
        editor.show();
        editor.AddItem(u"A"_s, QString());
        QVERIFY(editor.Modified());
        // Closing the shown form resets the Modified flag set by the add.
        editor.close();
        QVERIFY(!editor.Modified());
    }
};

QTEST_MAIN(TestValuesEditor)
#include "tst_valueseditor.moc"
