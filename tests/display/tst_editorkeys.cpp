/*
 * Each case builds a main window from written settings with one database, docks the SQL window
 * through its menu action and types Ctrl+D or Ctrl+U. In the query or script editor the key must
 * edit the text while the main window keeps the SQL window's action and page and shows no box.
 * From the Execute button the same keys must switch the main window to shutdown, then
 * bring-online.
 */
#include "../gui/mainformtest.h"

#include "platform/messagebox.h"
#include "sqlwindow/execsqlform.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using MainFormTest::Window;

// Keys typed in the SQL window's editors on an X desktop, whose key bindings
// make Ctrl+D delete the next character and Ctrl+U the whole line: there they
// edit the text, though the main window uses the same keys for its shutdown
// and bring-online pages. Elsewhere in the window the keys stay the window's.
class TestEditorKeys : public QObject
{
    Q_OBJECT

    struct Started
    {
        Started()
        {
            settings.write(true, {MainFormTest::database(u"Первая"_s, u"/data/one.fdb"_s)});
            form = std::make_unique<Window>();
            // Every database answers as reachable.
            form->reachable = [](const TDBInfo &) { return true; };
            form->FormCreate();
        }

        // The main window shown and active, with the SQL window docked.
        TExecSQLForm *dockSqlWindow()
        {
            if (!form->ShowMainForm())
                return nullptr;
            form->show();
            form->activateWindow();
            // Keys and focus reach only an active window, so a window that never becomes active
            // makes the later checks meaningless.
            if (!QTest::qWaitForWindowActive(form.get()))
                return nullptr;
            form->actExecSQL->trigger();
            auto *sqlWindow = form->findChild<TExecSQLForm *>();
            // Null unless the action made the SQL window the current page, so a test stops at
            // QVERIFY(form) and not on a later step.
            return form->CurrentPage() == sqlWindow ? sqlWindow : nullptr;
        }

        MainFormTest::Settings settings;
        Platform::MessageBoxRecorder boxes;
        std::unique_ptr<Window> form;
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == u"xcb"_s,
                 "run through ctest: the test needs its own X display");
    }

    void editingKeysStayInTheEditors_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        // The cursor stands before the "e" of "select".
        for (int page : {0, 1}) {
            const char *name = page == 0 ? "query" : "script";
            // Position 1 lies between "s" and "e": deleting forward gives "slect 1", and deleting
            // the line leaves its break before the second line.
            QTest::addRow("%s, Ctrl+D deletes the next character", name)
                << page << int(Qt::Key_D) << u"slect 1\nfrom rdb$database"_s;
            QTest::addRow("%s, Ctrl+U deletes the line", name)
                << page << int(Qt::Key_U) << u"\nfrom rdb$database"_s;
        }
    }

    void editingKeysStayInTheEditors()
    {
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(QString, expected);
        // The premise comes first: here Ctrl+D must be a Delete binding, or the editor rows would
        // not test the clash with the window's key.
        QVERIFY(QKeyEvent(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier)
                    .matches(QKeySequence::Delete));

        Started started;
        Window &window = *started.form;
        TExecSQLForm *form = started.dockSqlWindow();
        QVERIFY(form);
        form->PageControl->setCurrentIndex(page);
        QPlainTextEdit *editor = page == 0 ? form->memQuery : form->memScript;
        editor->setPlainText(u"select 1\nfrom rdb$database"_s);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(1);
        editor->setTextCursor(cursor);
        editor->setFocus();
        // Focus arrives through events, so the check waits for it.
        QTRY_VERIFY(editor->hasFocus());

        QTest::keyClick(editor, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(editor->toPlainText(), expected);
        // The key must not have reached the main window: its action and page are still the SQL
        // window's.
        QCOMPARE(window.CurrentAction(), window.actExecSQL);
        QCOMPARE(window.CurrentPage(), form);
        QVERIFY(!form->isHidden());
        QVERIFY(started.boxes.boxes().isEmpty());
    }

    void windowKeysOutsideTheEditors()
    {
        Started started;
        Window &window = *started.form;
        TExecSQLForm *form = started.dockSqlWindow();
        QVERIFY(form);
        form->btnExecute->setFocus();
        QTRY_VERIFY(form->btnExecute->hasFocus());

        QTest::keyClick(form->btnExecute, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(window.CurrentAction(), window.actShutdown);
        // The key goes to whatever holds focus after the page switch, which need not still be the
        // button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(window.CurrentAction(), window.actBringOnLine);
        // Another page now shows, so the SQL window is hidden.
        QVERIFY(form->isHidden());
    }
};

QTEST_MAIN(TestEditorKeys)
#include "tst_editorkeys.moc"
