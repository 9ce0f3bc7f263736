/*
 * Drives the accounts manager widget through its action list and public calls, with a scripted
 * Host standing in for the callbacks the manager raises when an account is added, edited, deleted
 * or changed. The helpers read the list's row captions, set its selection and send Ctrl shortcuts.
 * Each test then compares the sorted rows with Names(), which keep the order of addition, and
 * checks Modified(), the enabled state of the actions, the host's records and any message boxes
 * caught by MessageBoxRecorder. Where Host is attached after fill(), the filling leaves no records
 * in it.
 */
#include "common/messages.h"
#include "platform/messagebox.h"
#include "settings/accountsmanager.h"
#include "settings/actionlist.h"
#include "settings/namelistwidget.h"

#include <QAction>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// A host that answers from scripted values and records what it was asked.
struct Host
{
    // One entry per add, edit or delete request, in call order: "add", or the verb joined to the
    // name the manager passed in, so an edit with nothing selected records just "edit:".
    QStringList asked;
    QStringList changing;
    // SelectedCount() as seen at each delete request; a multi-row delete that removes rows one at
    // a time shows a falling count, e.g. 2 then 1.
    QList<int> selectedWhileDeleting;
    QList<quint8> editStates;
    int stateChanges = 0;
    // The name handed back on add; on edit a null nextName leaves the manager's name untouched, so
    // the host answers with the current name.
    QString nextName;
    bool allow = true;
    // Names whose deletion is refused; the lambda reads this list at call time, so it may be
    // filled before or after attach().
    QStringList refuseDelete;

    // The installed lambdas keep this Host's address (and the delete handler also the manager's),
    // so the Host must stay alive while the manager may call them.
    void attach(TfmAccountsManager &manager)
    {
        manager.OnAccountAddition = [this](QObject *, QString &name, bool &ok) {
            asked.append(u"add"_s);
            name = nextName;
            ok = allow;
        };
        manager.OnAccountEditing = [this](QObject *, QString &name, bool &ok) {
            asked.append(u"edit:"_s + name);
            if (!nextName.isNull())
                name = nextName;
            ok = allow;
        };
        manager.OnAccountDeleting = [this, &manager](QObject *, QString &name, bool &ok) {
            asked.append(u"delete:"_s + name);
            selectedWhileDeleting.append(manager.SelectedCount());
            ok = !refuseDelete.contains(name);
        };
        // The bool is left as the manager set it; the host only records the account the manager
        // moves to.
        manager.OnAccountChanging = [this](QObject *, QString &name, bool &) {
            changing.append(name);
        };
        manager.OnStateChange = [this](QObject *) { ++stateChanges; };
        manager.OnEditStateChange = [this](QObject *, quint8 state) { editStates.append(state); };
    }
};

// Captions in the list widget's own order, which these tests expect sorted, unlike Names().
QStringList rows(const TfmAccountsManager &manager)
{
    QStringList captions;
    for (int i = 0; i < manager.lvwAccounts->count(); ++i)
        captions.append(manager.lvwAccounts->item(i)->text());
    return captions;
}

// Clears the selection first, so exactly the named rows end up selected and an empty list leaves
// none; each name must match a caption with case, as the found row is used directly.
void selectRows(TfmAccountsManager &manager, const QStringList &names)
{
    manager.lvwAccounts->clearSelection();
    for (const QString &name : names)
        manager.lvwAccounts->FindRow(name, Qt::CaseSensitive)->setSelected(true);
}

void fill(TfmAccountsManager &manager)
{
    manager.ClearAccounts();
    for (const QString &name : {u"Склад"_s, u"Archive"_s, u"Бухгалтерия"_s})
        manager.AddAccountName(name);
}

// Sends Ctrl+key to the action list; the tests expect false when the matching action is disabled
// and true when it ran.
bool press(TfmAccountsManager &manager, int key)
{
    return manager.aclAccountsEditor->IsShortCut(
        QKeyEvent(QEvent::KeyPress, key, Qt::ControlModifier));
}

} // namespace

class TestSettingsManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void componentsAndActions()
    {
        TfmAccountsManager manager;
        for (const QString &name : {u"lvwAccounts"_s, u"btnAddAccount"_s, u"btnChangeAccount"_s,
                                    u"btnDelAccount"_s, u"aclAccountsEditor"_s})
            QVERIFY2(manager.findChild<QObject *>(name), qPrintable(name));
        // On an empty manager only adding is possible; change, delete and select-all wait for
        // rows.
        QCOMPARE(manager.actAddAccount->text(), u"Добавить"_s);
        QCOMPARE(manager.actAddAccount->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
        QVERIFY(manager.actAddAccount->isEnabled());
        QCOMPARE(manager.actChangeAccount->text(), u"Изменить"_s);
        QCOMPARE(manager.actChangeAccount->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QVERIFY(!manager.actChangeAccount->isEnabled());
        QCOMPARE(manager.actDeleteAccount->text(), u"Удалить"_s);
        QCOMPARE(manager.actDeleteAccount->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QVERIFY(!manager.actDeleteAccount->isEnabled());
        QCOMPARE(manager.actSelectAllAccounts->text(), u"Выделить все"_s);
        QCOMPARE(manager.actSelectAllAccounts->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QVERIFY(!manager.actSelectAllAccounts->isEnabled());
        QCOMPARE(manager.btnDelAccount->text(), u"Удалить"_s);
    }

    void fillingSelectsTheFirstRowOnly()
    {
        TfmAccountsManager manager;
        Host host;
        host.attach(manager);
        // AddAccountName refuses an empty name; although the host is attached, neither this call
        // nor fill() asks it or raises OnStateChange.
        QVERIFY(!manager.AddAccountName(QString()));
        fill(manager);
        QCOMPARE(rows(manager), QStringList({u"Archive"_s, u"Бухгалтерия"_s, u"Склад"_s}));
        QCOMPARE(manager.Names(), QStringList({u"Склад"_s, u"Archive"_s, u"Бухгалтерия"_s}));
        // The selection goes to the first name added, Склад, not to the first row in sorted order,
        // and OnAccountChanging fires once for it.
        QCOMPARE(manager.SelectedCount(), 1);
        QCOMPARE(manager.lvwAccounts->FirstSelected()->text(), u"Склад"_s);
        QCOMPARE(host.changing, QStringList({u"Склад"_s}));
        QVERIFY(manager.actChangeAccount->isEnabled());
        QVERIFY(manager.actDeleteAccount->isEnabled());
        QVERIFY(!manager.Modified());
        QCOMPARE(host.stateChanges, 0);
        QVERIFY(host.asked.isEmpty());
    }

    void addTakesTheHostsName()
    {
        TfmAccountsManager manager;
        fill(manager);
        Host host;
        // Attached after fill(), so only the add below is recorded.
        host.attach(manager);
        host.nextName = u"Касса"_s;
        QVERIFY(press(manager, Qt::Key_Insert));
        QCOMPARE(host.asked, QStringList({u"add"_s}));
        // Касса is placed by sort order between Бухгалтерия and Склад, and one state change is
        // reported.
        QCOMPARE(rows(manager),
                 QStringList({u"Archive"_s, u"Бухгалтерия"_s, u"Касса"_s, u"Склад"_s}));
        QVERIFY(manager.Modified());
        QCOMPARE(host.stateChanges, 1);
    }

    void addRefusedOrDuplicate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allow");
        QTest::newRow("refused") << u"Касса"_s << false;
        QTest::newRow("same name") << u"Archive"_s << true;
    }

    // A refused answer and a name already listed both leave three rows, no box and Modified()
    // false.
    void addRefusedOrDuplicate()
    {
        QFETCH(QString, name);
        QFETCH(bool, allow);
        TfmAccountsManager manager;
        fill(manager);
        Host host;
        host.attach(manager);
        host.nextName = name;
        host.allow = allow;
        MessageBoxRecorder boxes;
        manager.actAddAccount->trigger();
        QVERIFY(boxes.boxes().isEmpty()); // the host has spoken for itself
        QCOMPARE(manager.lvwAccounts->count(), 3);
        QVERIFY(!manager.Modified());
    }

    void namesDifferingInCaseOnlyAreOneName()
    {
        // The same comparison as the configuration dialog's descriptions.
        TfmAccountsManager manager;
        fill(manager);
        Host host;
        host.attach(manager);
        // ARCHIVE collides with Archive because names compare without case, so the add is refused
        // silently.
        host.nextName = u"ARCHIVE"_s;
        manager.actAddAccount->trigger();
        QCOMPARE(rows(manager).size(), 3);
        QVERIFY(!manager.Names().contains(u"ARCHIVE"_s));
    }

    void addWithoutHost()
    {
        TfmAccountsManager manager;
        MessageBoxRecorder boxes;
        manager.actAddAccount->trigger();
        // With no OnAccountAddition set, the first add inserts a row with an empty caption and no
        // box; the second add meets that empty name and shows one warning with an empty caption,
        // leaving one row.
        QCOMPARE(rows(manager), QStringList({QString()}));
        QVERIFY(boxes.boxes().isEmpty());
        manager.actAddAccount->trigger();
        QCOMPARE(rows(manager).size(), 1);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(72));
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        QCOMPARE(boxes.boxes().first().caption, QString());
    }

    void changeRenamesTheRow()
    {
        TfmAccountsManager manager;
        fill(manager);
        selectRows(manager, {u"Archive"_s});
        Host host;
        host.attach(manager);
        host.nextName = u"Я-архив"_s;
        // Ctrl+E edits the selected row, and the host is asked with its old name.
        QVERIFY(press(manager, Qt::Key_E));
        QCOMPARE(host.asked, QStringList({u"edit:Archive"_s}));
        // The renamed row moves to the end of the sorted list, since Я sorts after С, while
        // Names() keeps it in second place.
        QCOMPARE(rows(manager), QStringList({u"Бухгалтерия"_s, u"Склад"_s, u"Я-архив"_s}));
        QCOMPARE(manager.Names(), QStringList({u"Склад"_s, u"Я-архив"_s, u"Бухгалтерия"_s}));
        QVERIFY(host.changing.contains(u"Я-архив"_s));
        QVERIFY(manager.Modified());
    }

    void changeRefusedOrDuplicate_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("askedAbout");
        QTest::addColumn<bool>("modified");
        // modified is what Modified() reports afterwards: true for the refused and empty-selection
        // rows, false when the new name belongs to another row.
        QTest::newRow("refused") << QStringList({u"Archive"_s}) << u"X"_s << false << u"Archive"_s
                                 << true;
        // With the selection cleared the host is still asked, with an empty name, and its null
        // nextName keeps that name empty.
        QTest::newRow("nothing selected")
            << QStringList() << QString() << false << QString() << true;
        QTest::newRow("name of another row")
            << QStringList({u"Archive"_s}) << u"Склад"_s << true << u"Archive"_s << false;
    }

    void changeRefusedOrDuplicate()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, newName);
        QFETCH(bool, allow);
        QFETCH(QString, askedAbout);
        QFETCH(bool, modified);
        TfmAccountsManager manager;
        fill(manager);
        selectRows(manager, selected);
        Host host;
        host.attach(manager);
        host.nextName = newName;
        host.allow = allow;
        MessageBoxRecorder boxes;
        manager.actChangeAccount->trigger();
        QCOMPARE(host.asked, QStringList({u"edit:"_s + askedAbout}));
        QVERIFY(boxes.boxes().isEmpty());
        // In every case the rows stay as fill() left them.
        QCOMPARE(rows(manager), QStringList({u"Archive"_s, u"Бухгалтерия"_s, u"Склад"_s}));
        QCOMPARE(manager.Modified(), modified);
    }

    void severalSelectedDisableAddAndChange()
    {
        TfmAccountsManager manager;
        fill(manager);
        // Ctrl+A selects all three rows; with several selected, add and change are disabled, so
        // their shortcuts return false.
        QVERIFY(press(manager, Qt::Key_A));
        QCOMPARE(manager.SelectedCount(), 3);
        QVERIFY(!manager.actAddAccount->isEnabled());
        QVERIFY(!manager.actChangeAccount->isEnabled());
        QVERIFY(!press(manager, Qt::Key_E));
        QVERIFY(!press(manager, Qt::Key_Insert));
        selectRows(manager, {u"Склад"_s});
        QVERIFY(manager.actAddAccount->isEnabled());
        QVERIFY(manager.actChangeAccount->isEnabled());
        // With nothing selected both stay enabled because the list still has rows.
        selectRows(manager, {});
        QVERIFY(manager.actAddAccount->isEnabled());
        QVERIFY(manager.actChangeAccount->isEnabled()); // rows are there
    }

    void deleting_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QList<int>>("selectedSeen");
        QTest::addColumn<QStringList>("left");
        // One row is deleted without a question, so the queued answer is never read.
        QTest::newRow("one row") << QStringList({u"Склад"_s}) << int(Platform::IdOk)
                                 << QStringList() << 0 << QList<int>{1}
                                 << QStringList({u"Archive"_s, u"Бухгалтерия"_s});
        QTest::newRow("two rows, OK")
            << QStringList({u"Archive"_s, u"Склад"_s}) << int(Platform::IdOk) << QStringList() << 1
            << QList<int>{2, 1} << QStringList({u"Бухгалтерия"_s});
        // On Cancel the host is never asked and all rows stay.
        QTest::newRow("two rows, Cancel")
            << QStringList({u"Archive"_s, u"Склад"_s}) << int(Platform::IdCancel) << QStringList()
            << 1 << QList<int>{} << QStringList({u"Archive"_s, u"Бухгалтерия"_s, u"Склад"_s});
        // Archive is asked first and refused, so it stays selected and the count is still 2 when
        // Склад is asked; only Склад goes.
        QTest::newRow("one refused")
            << QStringList({u"Archive"_s, u"Склад"_s}) << int(Platform::IdOk)
            << QStringList({u"Archive"_s}) << 1 << QList<int>{2, 2}
            << QStringList({u"Archive"_s, u"Бухгалтерия"_s});
    }

    void deleting()
    {
        QFETCH(QStringList, selected);
        QFETCH(int, answer);
        QFETCH(QStringList, refused);
        QFETCH(int, questions);
        QFETCH(QList<int>, selectedSeen);
        QFETCH(QStringList, left);
        TfmAccountsManager manager;
        fill(manager);
        selectRows(manager, selected);
        Host host;
        host.refuseDelete = refused;
        host.attach(manager);
        MessageBoxRecorder boxes;
        // Queues the reply to the confirmation, which is asked only when several rows are
        // selected.
        boxes.addAnswer(answer);
        QVERIFY(press(manager, Qt::Key_Delete));
        QCOMPARE(boxes.boxes().size(), questions);
        if (questions) {
            QCOMPARE(boxes.boxes().first().text, Msg(82) + u'\n');
            QCOMPARE(boxes.boxes().first().flags, 0x21u);
        }
        QCOMPARE(host.selectedWhileDeleting, selectedSeen);
        QCOMPARE(rows(manager), left);
        // ran is true for the single-row case too, where no box is shown, and for the partly
        // refused delete, which still removes Склад; a deletion that runs reports the edit state
        // twice, 2 then 0.
        const bool ran = answer == Platform::IdOk;
        QCOMPARE(manager.Modified(), ran);
        QCOMPARE(host.editStates, ran ? QList<quint8>({2, 0}) : QList<quint8>());
    }

    void deletingTheLastRowDisablesDelete()
    {
        TfmAccountsManager manager;
        // AddAccountName selects the only row, enabling delete; with one row and no host,
        // trigger() removes it without a question.
        manager.AddAccountName(u"Одна"_s);
        manager.actDeleteAccount->trigger();
        QCOMPARE(manager.lvwAccounts->count(), 0);
        QVERIFY(!manager.actDeleteAccount->isEnabled());
        QVERIFY(!manager.actChangeAccount->isEnabled());
        QVERIFY(!press(manager, Qt::Key_Delete));
    }

    void clearAccounts()
    {
        TfmAccountsManager manager;
        fill(manager);
        // ClearAccounts also drops the Modified flag set here.
        manager.SetModified(true);
        manager.ClearAccounts();
        QCOMPARE(manager.lvwAccounts->count(), 0);
        QVERIFY(manager.Names().isEmpty());
        QVERIFY(!manager.Modified());
    }
};

QTEST_MAIN(TestSettingsManager)
#include "tst_settingsmanager.moc"
