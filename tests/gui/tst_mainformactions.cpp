/*
 * Exercises the main window's actions: the order, captions, shortcuts and images of the action
 * list, tool bar and menus; which actions the enable rules leave on for a given set of database
 * descriptions; the confirmation page each operation docks; and how a key press is shared between
 * the window's actions and the docked page's own. Most tests build the window through Started,
 * which writes the settings and sets the connection stub before FormCreate runs. Message boxes are
 * collected by a recorder rather than shown, so a test reads their texts from it instead of
 * waiting on a dialog.
 */
#include "mainformtest.h"

#include "pages/messageform.h"
#include "pages/rtfreader.h"
#include "pages/tablesselectform.h"
#include "common/messages.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormTest;

namespace {

// The fourteen actions expected to be off when the settings hold no database description; each is
// checked by name so a failure reports which one stayed on.
const QStringList serviceActions = {u"actCreate"_s,      u"actBackup"_s,      u"actRestore"_s,
                                    u"actValidate"_s,    u"actFastSweep"_s,   u"actFullSweep"_s,
                                    u"actGenerators"_s,  u"actAddAccounts"_s, u"actClearTables"_s,
                                    u"actClearTable"_s,  u"actExecSQL"_s,     u"actShutdown"_s,
                                    u"actBringOnLine"_s, u"actDatabases"_s};

// Walks ActionList in its own order, so comparing the result with a QStringList checks order as
// well as membership; an empty list means every action in it is disabled.
QStringList enabledActions(const TMainForm &form)
{
    QStringList names;
    for (const QAction *action : form.ActionList) {
        if (action->isEnabled())
            names.append(action->objectName());
    }
    return names;
}

// A window started on its own settings, with the connection test answered.
struct Started
{
    // The settings are written before the Window is created, and reachable is assigned before
    // FormCreate, so any connection check made while the form is set up gets true. activeDB
    // defaults to 0, the first description.
    explicit Started(const std::vector<TDBInfo> &databases, int activeDB = 0)
    {
        settings.write(true, databases, activeDB);
        form = std::make_unique<Window>();
        form->reachable = [](const TDBInfo &) { return true; };
        form->FormCreate();
    }

    // Members are built in declaration order and destroyed in reverse, so the window goes first,
    // then the recorder, and the settings last.
    Settings settings;
    // Holds the boxes raised while it lives; ctrlCInAnEditorCopies reads their count and text from
    // it.
    Platform::MessageBoxRecorder boxes;
    std::unique_ptr<Window> form;
};

} // namespace

class TestMainFormActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The twenty actions, in list order, with what the user sees of them.
    void actionList()
    {
        // No FormCreate here: the list, captions, shortcuts and images are expected to exist as
        // soon as the window is constructed.
        Window form;
        const QStringList expected = {
            u"actCreate"_s,        u"actBackup"_s,      u"actRestore"_s,    u"actValidate"_s,
            u"actRepair"_s,        u"actFastSweep"_s,   u"actFullSweep"_s,  u"actGenerators"_s,
            u"actAddAccounts"_s,   u"actHelp"_s,        u"actAbout"_s,      u"actExit"_s,
            u"actOptionsConfig"_s, u"actClearTables"_s, u"actClearTable"_s, u"actExecSQL"_s,
            u"actShutdown"_s,      u"actBringOnLine"_s, u"actDatabases"_s,  u"actTestConnection"_s};
        QStringList names;
        for (const QAction *action : form.ActionList)
            names.append(action->objectName());
        QCOMPARE(names, expected);
        QCOMPARE(form.actBackup->text(), u"Резервирование"_s);
        QCOMPARE(form.actBackup->toolTip(), u"Резервирование базы данных"_s);
        QCOMPARE(form.actBackup->shortcut(), QKeySequence(Qt::Key_F4));
        QCOMPARE(form.actFullSweep->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F7));
        QCOMPARE(form.actTestConnection->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(form.actRepair->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F6));
        QCOMPARE(form.actExecSQL->toolTip(), u"Выполить SQL запрос"_s);
        QVERIFY(!form.actBackup->icon().isNull());
        // actExit is expected to carry no icon, unlike the operations that have one.
        QVERIFY(form.actExit->icon().isNull());
        QVERIFY(!form.actHelp->isVisible());
        // Sixteen small images, each checked to be exactly 16 by 16.
        QCOMPARE(form.ImageList16.size(), 16);
        for (const QPixmap &image : form.ImageList16)
            QCOMPARE(image.size(), QSize(16, 16));

        // The tool bar: six buttons of 92 by 52 with the large images.
        const QStringList toolActions = {u"actCreate"_s,   u"actBackup"_s,    u"actRestore"_s,
                                         u"actValidate"_s, u"actFastSweep"_s, u"actAddAccounts"_s};
        QStringList shown;
        for (const QAction *action : form.MainToolBar->actions()) {
            shown.append(action->objectName());
            const QWidget *button =
                form.MainToolBar->widgetForAction(const_cast<QAction *>(action));
            QCOMPARE(button->size(), QSize(92, 52));
        }
        QCOMPARE(shown, toolActions);
        // QPixmap has no equality operator, so the icon at 32 pixels and the sixth large image are
        // compared as QImage.
        QCOMPARE(form.actAddAccounts->icon().pixmap(32).toImage(), form.ilColor32.at(5).toImage());
    }

    void mainMenu()
    {
        Window form;
        QStringList top;
        for (const QAction *entry : form.menuBar()->actions())
            top.append(entry->text());
        // The four top-level menus, in the order they appear on the bar.
        QCOMPARE(top, (QStringList{u"Сервис"_s, u"База данных"_s, u"Настройки"_s, u"?"_s}));
        // The database list and the clear-table list hang as submenus of their actions.
        QCOMPARE(form.actDatabases->menu(), form.mmDatabases);
        QCOMPARE(form.actClearTable->menu(), form.mmClearTable);
        QStringList service;
        for (const QAction *entry : form.mmService->actions())
            service.append(entry->isSeparator() ? u"-"_s : entry->text());
        QCOMPARE(service, (QStringList{u"Создать"_s,
                                       u"-"_s,
                                       u"Резервирование"_s,
                                       u"Восстановление"_s,
                                       u"Проверка"_s,
                                       u"Правка"_s,
                                       u"Уборка \"мусора\""_s,
                                       u"-"_s,
                                       u"Отсоединить"_s,
                                       u"Присоединить"_s,
                                       u"Диагностика соединения"_s,
                                       u"-"_s,
                                       u"Пользователи"_s,
                                       u"Генераторы"_s,
                                       u"Таблицы"_s,
                                       u"-"_s,
                                       u"Очистить..."_s,
                                       u"Выполнить..."_s,
                                       u"-"_s,
                                       u"Выход"_s}));
    }

    // Without descriptions only what needs none stays on.
    void rulesWithoutDescriptions()
    {
        // An empty description list: no database is configured at all.
        Started started({});
        Window &form = *started.form;
        const QStringList enabled = enabledActions(form);
        for (const QString &name : serviceActions)
            QVERIFY2(!enabled.contains(name), qPrintable(name));
        // Exactly these five stay on, in ActionList order.
        QCOMPARE(enabled, (QStringList{u"actRepair"_s, u"actAbout"_s, u"actExit"_s,
                                       u"actOptionsConfig"_s, u"actTestConnection"_s}));

        // An operation's end brings back the same set, not every action.
        form.EnableActions(false);
        QVERIFY(enabledActions(form).isEmpty());
        QVERIFY(!form.Idle());
        // Turning the actions back on restores the set the rules chose, so the service actions
        // that were off before stay off.
        form.EnableActions(true);
        QCOMPARE(enabledActions(form), enabled);
        QVERIFY(form.Idle());
    }

    // Generators and tables follow the maps of the current description.
    void rulesFollowTheMaps()
    {
        // Plain has empty table and generator maps; Full has one of each. With activeDB 0, Plain
        // is current at the start.
        Started started({database(u"Plain"_s, u"/data/plain.fdb"_s),
                         database(u"Full"_s, u"/data/full.fdb"_s, {{u"T1"_s, u"Первая"_s}},
                                  {{u"G1"_s, u"Счётчик"_s}})});
        Window &form = *started.form;
        QVERIFY(!form.actGenerators->isEnabled()); // empty maps
        QVERIFY(!form.actClearTables->isEnabled());
        QVERIFY(!form.actClearTable->isEnabled());
        QVERIFY(form.actBackup->isEnabled());
        QVERIFY(form.actDatabases->isEnabled());
        // A reference to the tables page is taken now so the later hidden checks look at the same
        // widget.
        QWidget &tables = *form.tablesSelectForm();

        // Picking the second menu item makes Full current, and its non-empty maps switch the
        // generator and both clear-table actions on.
        form.ChangeActiveDB(form.mmDatabases->actions().at(1));
        QVERIFY(form.actGenerators->isEnabled());
        QVERIFY(form.actClearTables->isEnabled());
        QVERIFY(form.actClearTable->isEnabled());

        // While an operation runs the rules keep off what it turned off.
        form.EnableActions(false);
        // Re-running the rules during an operation must not turn anything back on.
        form.UpdateActions();
        QVERIFY(enabledActions(form).isEmpty());
        form.EnableActions(true);

        // The docked tables page goes when its action goes off.
        form.actClearTables->trigger();
        QCOMPARE(form.CurrentAction(), form.actClearTables);
        QVERIFY(!tables.isHidden());
        QCOMPARE(form.tablesSelectForm()->GetHeader(), u"Очистить таблицы"_s);
        // Going back to Plain disables actClearTables while its page is docked, which clears the
        // current action and hides that page.
        form.ChangeActiveDB(form.mmDatabases->actions().at(0));
        QVERIFY(!form.actClearTables->isEnabled());
        QVERIFY(!form.CurrentAction());
        QVERIFY(tables.isHidden());
    }

    // One radio item per description; the current one checked; a click makes
    // another current and docks the page again with its texts.
    void databasesMenu()
    {
        // An ampersand in the name tests that menu captions are escaped rather than read as a
        // mnemonic.
        Started started({database(u"R&D"_s, u"/data/first.fdb"_s),
                         database(u"Second"_s, u"/data/second.fdb"_s)},
                        0);
        Window &form = *started.form;
        const QList<QAction *> items = form.mmDatabases->actions();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0)->text(), u"R&&D"_s); // shown as "R&D", not as a mnemonic
        QCOMPARE(items.at(1)->text(), u"Second"_s);
        QVERIFY(items.at(0)->isChecked());
        QVERIFY(!items.at(1)->isChecked());

        // Docking the backup page first, so the switch below can be seen to refill its text for
        // the new database.
        form.actBackup->trigger();
        QTextEdit *text = form.messageForm()->redMessage;
        QVERIFY(text->toPlainText().contains(u"127.0.0.1:/data/first.fdb"_s));

        // Emptied so that afterwards it holds only the connection check made by the switch itself.
        form.tested.clear();
        items.at(1)->trigger();
        QCOMPARE(ConfigData->ActiveDB, 1);
        QVERIFY(items.at(1)->isChecked());
        QVERIFY(!items.at(0)->isChecked());
        QCOMPARE(form.tested, QStringList{u"Second"_s});
        // The second status panel shows the name followed by the connection string in parentheses.
        QCOMPARE(form.StatusPanels.at(1)->text(), u"Second (127.0.0.1:/data/second.fdb)"_s);
        // The switch keeps the same operation and docks its page again with the new database's
        // texts.
        QCOMPARE(form.CurrentAction(), form.actBackup);
        QVERIFY(text->toPlainText().contains(u"127.0.0.1:/data/second.fdb"_s));
        // The old path is gone, so the text is rebuilt, not appended to.
        QVERIFY(!text->toPlainText().contains(u"first.fdb"_s));
    }

    void clearTableMenu()
    {
        Started started(
            {database(u"Main"_s, u"/data/main.fdb"_s,
                      {{u"B_TABLE"_s, u"Вторая & последняя"_s}, {u"A_TABLE"_s, u"Первая"_s}})});
        Window &form = *started.form;
        const QList<QAction *> items = form.mmClearTable->actions();
        QCOMPARE(items.size(), 2);
        // Items follow the keys, A_TABLE before B_TABLE, although the captions would sort the
        // other way; each key is kept in the action's data, and the caption's ampersand is doubled
        // so it shows as typed.
        QCOMPARE(items.at(0)->text(), u"Первая"_s);
        QCOMPARE(items.at(0)->data().toString(), u"A_TABLE"_s);
        QCOMPARE(items.at(1)->text(), u"Вторая && последняя"_s);
        QCOMPARE(items.at(1)->data().toString(), u"B_TABLE"_s);
    }

    // Every confirmation page: its header, its help text filled for the
    // current database with no placeholder left, and its operation.
    void confirmationPages_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("header");
        // ownValue is a text only this operation's page should show; an empty value skips that
        // check.
        QTest::addColumn<QString>("ownValue");
        QTest::newRow("create") << u"actCreate"_s << u"Создание базы данных"_s
                                << u"/scripts/main.sql"_s;
        QTest::newRow("backup") << u"actBackup"_s << u"Резервирование базы данных"_s << QString();
        QTest::newRow("restore") << u"actRestore"_s << u"Восстановление базы данных"_s
                                 << u"/copies"_s;
        QTest::newRow("validate") << u"actValidate"_s << u"Проверка базы данных"_s << QString();
        QTest::newRow("repair") << u"actRepair"_s << u"Исправление ошибок в базе данных"_s
                                << QString();
        QTest::newRow("fast sweep")
            << u"actFastSweep"_s << u"Быстрая уборка \"мусора\""_s << QString();
        QTest::newRow("full sweep")
            << u"actFullSweep"_s << u"Полная уборка \"мусора\""_s << QString();
        QTest::newRow("shutdown") << u"actShutdown"_s << u"Отключение базы данных"_s
                                  << u"Присоединить"_s;
        QTest::newRow("bring online")
            << u"actBringOnLine"_s << u"Подключение базы данных"_s << u"Отсоединить"_s;
    }

    void confirmationPages()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, header);
        QFETCH(QString, ownValue);
        TDBInfo info = database(u"Main"_s, u"/data/main.fdb"_s);
        // A script and a backup folder are set so the create and restore pages have their own
        // values to show.
        info.Script = u"/scripts/main.sql"_s;
        info.BackupDir = u"/copies"_s;
        Started started({info});
        Window &form = *started.form;
        // Shown and exposed so the visibility, geometry and focus checks below reflect a real
        // window.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QAction *act = action(form, actionName);
        act->trigger();
        TMessageForm *page = form.messageForm();
        QCOMPARE(form.CurrentAction(), act);
        QCOMPARE(form.CurrentPage(), page);
        QVERIFY(page->isVisible());
        // The page fills the whole dock panel.
        QCOMPARE(page->geometry(), form.pnlDock->rect());
        QCOMPARE(page->GetHeader(), header);
        // OnOK must be set, meaning the page has an operation to run when confirmed.
        QVERIFY(page->OnOK);
        QCOMPARE(QApplication::focusWidget(), page->btnOK);
        QVERIFY(page->gbxMessage->isVisible());
        const QString shown = page->redMessage->toPlainText();
        // No percent sign left means every placeholder in the loaded text was replaced.
        QVERIFY2(!shown.contains(u'%'), qPrintable(shown));
        QVERIFY(shown.contains(u"Настройки\\Конфигурация"_s));
        QVERIFY(shown.contains(u"Базы данных"_s));
        QVERIFY(shown.contains(u"Выполнить"_s));
        QVERIFY(shown.contains(u"127.0.0.1:/data/main.fdb"_s));
        if (!ownValue.isEmpty())
            QVERIFY2(shown.contains(ownValue), qPrintable(shown));
        // The loaded text itself is left as it was, for the next docking.
        QVERIFY(form.HelpText(TMainForm::htBackupDB).contains("%sourcedb"));
    }

    // A path with Cyrillic letters, backslashes and braces reaches the page
    // as it is; in the RTF every byte is an escape.
    void placeholderValueShownUnchanged()
    {
        // Backslashes and braces are special in RTF and the Cyrillic letters fall outside ASCII,
        // so this path tests both escaping and the round trip.
        const QString path = u"D:\\Базы\\{осн}\\main.fdb"_s;
        TDBInfo info = database(u"Main"_s, path);
        info.Server.clear();
        Started started({info});
        Window &form = *started.form;
        form.actValidate->trigger();
        TMessageForm *page = form.messageForm();
        QVERIFY(page->redMessage->toPlainText().contains(path));
        // GetMessage gives the RTF source; the path's characters must appear there as hex escapes
        // rather than as raw characters.
        QVERIFY(page->GetMessage().contains("\\'44\\'3A\\'5C\\'C1\\'E0\\'E7\\'FB\\'5C\\'7B"));
        // Converting the RTF back to plain text must give the path exactly once.
        QCOMPARE(Rtf::toPlainText(page->GetMessage()).count(path), 1);
    }

    // Docking a page hides every other one; docking again refreshes it.
    void oneVisiblePage()
    {
        // One table, so actClearTables is enabled and its page can be docked.
        Started started({database(u"Main"_s, u"/data/main.fdb"_s, {{u"T"_s, u"Т"_s}})});
        Window &form = *started.form;
        QWidget &tables = *form.tablesSelectForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.actClearTables->trigger();
        QVERIFY(tables.isVisible());
        // Docking the message page hides the tables page.
        form.actBackup->trigger();
        QVERIFY(form.messageForm()->isVisible());
        QVERIFY(!tables.isVisible());
        // Triggering the same action again keeps its page visible and current.
        form.actBackup->trigger();
        QVERIFY(form.messageForm()->isVisible());
        QCOMPARE(form.CurrentPage(), form.messageForm());
    }

    // The window's actions get a key first; what they leave goes to the
    // docked page's own actions.
    void shortcutsWindowFirst()
    {
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)});
        Window &form = *started.form;
        // The page's F4 clashes with actBackup's shortcut; its Ctrl+A is not taken by any window
        // action.
        QAction pageBackup(u"page backup"_s);
        pageBackup.setShortcut(QKeySequence(Qt::Key_F4));
        QAction pageSelectAll(u"select all"_s);
        pageSelectAll.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        QSignalSpy pageBackups(&pageBackup, &QAction::triggered);
        QSignalSpy selections(&pageSelectAll, &QAction::triggered);
        form.setPageActions({&pageBackup, &pageSelectAll});

        // The window's actBackup takes F4, docking the backup page; the page's own F4 action does
        // not fire.
        QVERIFY(form.FormShortCut(QKeySequence(Qt::Key_F4)));
        QCOMPARE(form.CurrentAction(), form.actBackup);
        QCOMPARE(pageBackups.count(), 0);

        form.setPageActions({&pageBackup, &pageSelectAll}); // docking cleared them
        // Ctrl+A is unclaimed by the window, so it goes to the page's action and the call reports
        // it handled.
        QVERIFY(form.FormShortCut(QKeySequence(Qt::CTRL | Qt::Key_A)));
        QCOMPARE(selections.count(), 1);
        // A key no action claims returns false.
        QVERIFY(!form.FormShortCut(QKeySequence(Qt::CTRL | Qt::Key_Q)));

        // A disabled window action passes its key on.
        form.EnableActions(false);
        // Nothing was docked since the page actions were last set, so they are still registered
        // and the page's F4 now receives the key.
        QVERIFY(form.FormShortCut(QKeySequence(Qt::Key_F4)));
        QCOMPARE(pageBackups.count(), 1);
    }

    // Ctrl+C copies in an editor and tests the connection elsewhere.
    void ctrlCInAnEditorCopies()
    {
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)});
        Window &form = *started.form;
        // The window is shown and made active so the key clicks below go through real event
        // delivery and shortcut handling.
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.actBackup->trigger();

        // A line edit with its text selected, placed on the dock so it lies inside the window.
        auto *editor = new QLineEdit(u"выделенный текст"_s, form.pnlDock);
        editor->show();
        editor->setFocus();
        editor->selectAll();
        // Cleared first so the comparison cannot pass on earlier clipboard content.
        QApplication::clipboard()->clear();
        QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), u"выделенный текст"_s);
        // No box means actTestConnection's Ctrl+C did not fire while the editor had focus.
        QVERIFY(started.boxes.boxes().isEmpty());
        delete editor;

        form.actBackup->trigger(); // the focus on the page's button
        QCOMPARE(QApplication::focusWidget(), form.messageForm()->btnOK);
        // With a button focused, Ctrl+C runs the connection test; reachable answers true, so the
        // success box is raised.
        QTest::keyClick(form.messageForm()->btnOK, Qt::Key_C, Qt::ControlModifier);
        // QTRY_COMPARE polls because the box may be raised only after events are processed.
        QTRY_COMPARE(started.boxes.boxes().size(), 1);
        QCOMPARE(started.boxes.boxes().at(0).text, u"Соединение установлено."_s);
    }

    // A key typed anywhere in the window reaches the window's action.
    void functionKeyFromThePage()
    {
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)});
        Window &form = *started.form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.actBackup->trigger();
        // F6 is pressed on the page's button, yet the window's validate action handles it and
        // docks its own page.
        QTest::keyClick(form.messageForm()->btnOK, Qt::Key_F6);
        QCOMPARE(form.CurrentAction(), form.actValidate);
        QCOMPARE(form.messageForm()->GetHeader(), u"Проверка базы данных"_s);
    }
};

QTEST_MAIN(TestMainFormActions)
#include "tst_mainformactions.moc"
