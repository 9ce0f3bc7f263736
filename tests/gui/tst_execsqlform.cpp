// The SQL window without a server: its parts, binding, files, the syntax
// check, and its place in the main window.
#include "mainformtest.h"

#include "common/messages.h"
#include "common/textcodec.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/prreportform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibtransaction.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox.h"
#include "sqlwindow/datasetmodel.h"
#include "sqlwindow/dbgrid.h"
#include "sqlwindow/execsqlform.h"
#include "sqlwindow/updown.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using Platform::FileDialogRecorder;
using Platform::MessageBoxRecorder;

namespace {

// Window title and header text. It is also the caption expected on every message box the window
// shows in these tests.
const QString caption = u"Выполнение SQL запросов / сценариев"_s;

// Yields an empty array when the file cannot be opened, so a missing target compares unequal to
// any non-empty expectation.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing check here returns only from this helper. The calling test carries on, but it is
// already marked as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Object names of the actions that report enabled, in ActionList order, so a test can compare the
// whole enabled set in one check.
QStringList enabledActions(const TExecSQLForm &form)
{
    QStringList names;
    for (const QAction *action : form.ActionList) {
        if (action->isEnabled())
            names.append(action->objectName());
    }
    return names;
}

} // namespace

class TestExecSQLForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Checks the built widget tree by object name, the two tabs, the read-only grid on DataSource,
    // the history steppers' ranges, and the six actions with their categories and captions.
    void components()
    {
        TExecSQLForm form;
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(form.lbHeader->text(), caption);
        QCOMPARE(form.minimumSize(), QSize(367, 265));
        // findChild searches recursively, so each name may sit anywhere under the form. The
        // failure message carries the missing name.
        for (const QString &name :
             {u"lbHeader"_s,        u"PageControl"_s,     u"tshQuery"_s,
              u"Label1"_s,          u"lblQueryHistory"_s, u"udQueryHistory"_s,
              u"pnlQueryMain"_s,    u"Splitter"_s,        u"pnlQueryUp"_s,
              u"memQuery"_s,        u"pnlQueryDown"_s,    u"DBGrid"_s,
              u"tshScript"_s,       u"Label2"_s,          u"lblScriptHistory"_s,
              u"udScriptHistory"_s, u"memScript"_s,       u"btnLoad"_s,
              u"btnSave"_s,         u"btnExecute"_s,      u"btnCheck"_s,
              u"btnCommit"_s,       u"btnRollback"_s,     u"DataSource"_s,
              u"IBSQLParser"_s})
            QVERIFY2(form.findChild<QObject *>(name), qPrintable(name));
        // Two tabs: index 0 is the query page and index 1 the script page. activeMemo and
        // loadAndSave rely on this order.
        QCOMPARE(form.PageControl->count(), 2);
        QCOMPARE(form.PageControl->tabText(0), u"Запрос"_s);
        QCOMPARE(form.PageControl->tabText(1), u"Сценарий"_s);
        QCOMPARE(form.Label1->text(), u"История:"_s);
        // The grid shows DataSource directly as its model, and the grid is read-only.
        QCOMPARE(form.DBGrid->model(), form.DataSource);
        QCOMPARE(form.DBGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(form.udQueryHistory->Min(), 0);
        QCOMPARE(form.udQueryHistory->Max(), 9);
        QCOMPARE(form.udScriptHistory->Max(), 9);

        struct Expected
        {
            QString name, category, caption;
        };
        // Order matters: the loop compares ActionList position by position, so inserting an action
        // shifts every later expectation.
        const QList<Expected> actions = {{u"actLoad"_s, u"File"_s, u"Загрузить"_s},
                                         {u"actSave"_s, u"File"_s, u"Сохранить"_s},
                                         {u"actExecute"_s, u"SQL"_s, u"Выполнить"_s},
                                         {u"actCheck"_s, u"SQL"_s, u"Проверить"_s},
                                         {u"actCommit"_s, u"SQL"_s, u"Применить"_s},
                                         {u"actRollback"_s, u"SQL"_s, u"Отменить"_s}};
        QCOMPARE(form.ActionList.size(), actions.size());
        for (int i = 0; i < actions.size(); ++i) {
            const QAction *action = form.ActionList.at(i);
            QCOMPARE(action->objectName(), actions.at(i).name);
            QCOMPARE(action->property("category").toString(), actions.at(i).category);
            QCOMPARE(action->text(), actions.at(i).caption);
        }
        QCOMPARE(form.actions(), form.ActionList); // what the main window offers keys to
        // Ctrl+Enter must be among the run action's shortcuts; ctrlEnterRuns presses it for real.
        QVERIFY(form.actExecute->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Return)));
        // The syntax check exists but is hidden, both as an action and as a button; check() still
        // triggers it.
        QVERIFY(!form.actCheck->isVisible());
        QVERIFY(form.btnCheck->isHidden());
        QCOMPARE(form.btnExecute->text(), u"Выполнить"_s);
        QCOMPARE(form.btnRollback->text(), u"Отменить"_s);
    }

    // At creation: its own data set on its own connection, commit and
    // rollback off, histories at 0/0.
    void freshState()
    {
        TExecSQLForm form;
        // Even unbound by the caller, the form has a data set and a database of its own.
        QVERIFY(form.DataSet());
        QVERIFY(form.Database());
        QCOMPARE(form.DataSet()->Database(), form.Database());
        QCOMPARE(form.Transaction()->DefaultAction(), TIBTransaction::EndAction::Rollback);
        QVERIFY(!form.Database()->Connected());
        // Nothing is pending on a fresh form.
        QVERIFY(!form.HasPendingWork());
        // The hidden check counts as disabled, as every hidden action does.
        QCOMPARE(enabledActions(form), (QStringList{u"actLoad"_s, u"actSave"_s, u"actExecute"_s}));
        QVERIFY(!form.btnCommit->isEnabled());
        QCOMPARE(form.lblQueryHistory->text(), u"0/0"_s);
        QCOMPARE(form.lblScriptHistory->text(), u"0/0"_s);
        QVERIFY(!form.QueryModified());
        QVERIFY(!form.ScriptModified());
        QVERIFY(form.ReportForm());
        QVERIFY(PauseForm); // the shared wait window exists from now on
    }

    void binding()
    {
        TIBDatabase database;
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetTransaction(&transaction);

        TExecSQLForm form;
        // Transaction actions are switched on first. With no transaction started, commit and
        // rollback are still expected to be off after binding, while running needs only a data
        // set.
        form.SetTransactionActions(true);
        form.SetDataSet(&dataSet);
        QCOMPARE(form.DataSet(), &dataSet);
        QCOMPARE(form.Database(), &database);
        QCOMPARE(form.Transaction(), &transaction);
        QCOMPARE(form.DataSource->DataSet(), &dataSet);
        QVERIFY(form.actExecute->isEnabled());
        QVERIFY(!form.actCommit->isEnabled());
        QVERIFY(!form.actRollback->isEnabled());

        // A null data set clears the derived database and transaction and disables running.
        form.SetDataSet(nullptr);
        QVERIFY(!form.actExecute->isEnabled());
        QVERIFY(!form.Database());
        QVERIFY(!form.Transaction());
    }

    void editsMarkTheirText()
    {
        TExecSQLForm form;
        // setPlainText and insertPlainText both set the modified flag of their own editor only;
        // the two flags are independent.
        form.memScript->setPlainText(u"select 1 from rdb$database"_s);
        QVERIFY(form.ScriptModified());
        QVERIFY(!form.QueryModified());
        form.memQuery->insertPlainText(u"x"_s);
        QVERIFY(form.QueryModified());

        // Resetting closes the grid only: typed text is never lost.
        form.ResetForm();
        QCOMPARE(form.memQuery->toPlainText(), u"x"_s);
        QCOMPARE(form.memScript->toPlainText(), u"select 1 from rdb$database"_s);
        QVERIFY(form.QueryModified());
        QVERIFY(form.ScriptModified());
    }

    // Ctrl+C in the grid copies the selected cells, even where the window
    // around it has a command on the same key.
    void gridCopiesWithCtrlC()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        TDBGrid *grid = new TDBGrid;
        layout->addWidget(grid);
        // 3×3 model whose cells read column letter then row number, a0 to c2, so the clipboard
        // text shows exactly which cells were copied.
        QStandardItemModel model(3, 3);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                model.setItem(row, column,
                              new QStandardItem(u"%1%2"_s.arg(QChar(u'a' + column)).arg(row)));
        }
        grid->setModel(&model);
        // A window-level Ctrl+C action that competes with the grid. The spy shows whether it
        // fired.
        auto *command = new QAction(&window);
        command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
        window.addAction(command);
        QSignalSpy commands(command, &QAction::triggered);
        window.show();
        QApplication::setActiveWindow(&window);
        // Shortcuts and key focus need an active window; without one the key click could reach
        // neither handler.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        grid->setFocus();
        // Selects b0:c1 as a block, then a2 on its own: an irregular selection over rows 0–2 and
        // columns a–c.
        grid->selectionModel()->select(QItemSelection(model.index(0, 1), model.index(1, 2)),
                                       QItemSelectionModel::Select);
        grid->selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select);
        QApplication::clipboard()->clear();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(commands.size(), 0);
        // The copy spans the selection's bounding rectangle, rows 0–2 by columns a–c. Each row is
        // one line of tab-separated cells, and unselected cells are left empty. Row 0 is empty,
        // b0, c0, and row 2 is a2 followed by two empty cells.
        QCOMPARE(QApplication::clipboard()->text(), u"\tb0\tc0\n\tb1\tc1\na2\t\t\n"_s);
        // Elsewhere the window's command keeps its key.
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(commands.size(), 1);
    }

    // ActiveMemo follows the current tab: the query editor on index 0, the script editor on index
    // 1.
    void activeMemo()
    {
        TExecSQLForm form;
        QCOMPARE(form.ActiveMemo(), form.memQuery);
        form.PageControl->setCurrentIndex(1);
        QCOMPARE(form.ActiveMemo(), form.memScript);
    }

    // An empty history refuses every step; nothing is shown.
    void emptyHistoryRefusesSteps()
    {
        TExecSQLForm form;
        form.memQuery->setPlainText(u"typed"_s);
        // With no entries, both steps are refused: the position stays 0 and the typed text is not
        // replaced.
        form.udQueryHistory->Step(1);
        form.udQueryHistory->Step(-1);
        QCOMPARE(form.udQueryHistory->Position(), 0);
        QCOMPARE(form.memQuery->toPlainText(), u"typed"_s);
        QCOMPARE(form.lblQueryHistory->text(), u"0/0"_s);
        // Showing entry 0 of an empty history also leaves the editor alone rather than clearing
        // it.
        form.ShowQueryHistory(0);
        QCOMPARE(form.memQuery->toPlainText(), u"typed"_s);
    }

    // Without a database description or a data set, running does nothing.
    void executeNeedsDataSetAndDescription()
    {
        MessageBoxRecorder boxes;
        TExecSQLForm form;
        form.memQuery->setPlainText(u"select 1 from rdb$database"_s);
        // Enabled explicitly because QAction::trigger does nothing on a disabled action. The run
        // must then stop without a box, without a history entry and without enabling commit.
        form.actExecute->setEnabled(true);
        form.actExecute->trigger();
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(form.QueryHistoryCount(), 0);
        QVERIFY(!form.actCommit->isEnabled());
    }

    // Commit and rollback without an active transaction ask nothing.
    void endWithoutTransaction()
    {
        MessageBoxRecorder boxes;
        TIBDatabase database;
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        TIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetTransaction(&transaction);
        TExecSQLForm form;
        form.SetDataSet(&dataSet);
        // The reverse order to binding(): data set first, then transaction actions on. Neither
        // trigger below may show a message box.
        form.SetTransactionActions(true);
        form.actCommit->trigger();
        form.actRollback->trigger();
        QVERIFY(boxes.boxes().isEmpty());
    }

    // Each row gives the raw file, the editor text after loading, and the bytes after saving that
    // text. Loading accepts UTF-8 with or without the byte order mark, and windows-1251. Saving
    // writes UTF-8 with LF line ends, one final line end on non-empty text, and nothing for empty
    // text.
    void loadAndSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");     // in the editor after loading
        QTest::addColumn<QByteArray>("saved"); // written back

        const QString cyrillic = u"select 'Ёлка, щётка' as \"Имя\"\nfrom rdb$database"_s;
        // The file's final line end is not part of the editor text, and saving puts it back.
        QTest::newRow("UTF-8") << cyrillic.toUtf8() + "\n" << cyrillic << cyrillic.toUtf8() + "\n";
        QTest::newRow("UTF-8 with a byte order mark")
            << "\xEF\xBB\xBF" + cyrillic.toUtf8() << cyrillic << cyrillic.toUtf8() + "\n";
        QTest::newRow("windows-1251") << TextCodec::toCp1251(cyrillic) + "\r\n"
                                      << cyrillic << cyrillic.toUtf8() + "\n";
        QTest::newRow("CR LF line ends")
            << QByteArray("a;\r\nb;\r\n\r\n") << u"a;\nb;\n"_s << QByteArray("a;\nb;\n\n");
        // No final line end on load; one is added on save.
        QTest::newRow("no line end at the end") << QByteArray("x") << u"x"_s << QByteArray("x\n");
        QTest::newRow("empty") << QByteArray() << QString() << QByteArray();
    }

    // Loads into the script page, saves to a new file after a confirmation, reloads that file,
    // saves over it, then checks the four recorded dialogs.
    void loadAndSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QFETCH(QByteArray, saved);
        QTemporaryDir dir;
        // Cyrillic file names make the load and save go through paths with non-ASCII letters.
        const QString source = dir.filePath(u"Сценарий.sql"_s);
        const QString target = dir.filePath(u"копия.sql"_s);
        writeFile(source, file);

        // The recorders replace real dialogs and boxes. They take queued answers and keep what
        // each one showed.
        MessageBoxRecorder boxes;
        FileDialogRecorder dialogs;
        TExecSQLForm form;
        // The script page is current, so the load fills memScript and leaves memQuery untouched.
        form.PageControl->setCurrentIndex(1);
        // The recorder answers the next file dialog with this path instead of showing one.
        dialogs.setNextFileName(source);
        form.actLoad->trigger();
        QCOMPARE(form.memScript->toPlainText(), text);
        QVERIFY(form.memQuery->toPlainText().isEmpty());
        QVERIFY(form.ScriptModified()); // so that its first run is kept

        // A new file is made only after the question.
        dialogs.setNextFileName(target);
        // Queued answer to the create-file question. The box's text, flags and caption are checked
        // just after.
        boxes.addAnswer(Platform::IdYes);
        form.actSave->trigger();
        // The new file holds the UTF-8, LF-ended bytes given for this row.
        QCOMPARE(readFile(target), saved);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text,
                 u"Файл \"%1\" не существует.\nСоздать его?"_s.arg(target));
        QCOMPARE(boxes.boxes().at(0).flags, 0x24u);
        QCOMPARE(boxes.boxes().at(0).caption, caption);

        // What was saved loads back as the same text.
        form.memScript->clear();
        dialogs.setNextFileName(target);
        form.actLoad->trigger();
        // Loading the saved file gives back the same text, whatever the first file's encoding.
        QCOMPARE(form.memScript->toPlainText(), text);

        // Saved again over the file it made: no question now.
        dialogs.setNextFileName(target);
        form.actSave->trigger();
        // Still one box: the second save finds the file that the first one made.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(readFile(target), saved);

        // Four dialogs in all: load, save, reload, save again.
        QCOMPARE(dialogs.shown().size(), 4);
        const Platform::FileDialog &open = dialogs.shown().at(0);
        QCOMPARE(open.Mode, Platform::FileDialogMode::Open);
        QCOMPARE(open.Title, u"Загрузить из файла"_s);
        QCOMPARE(open.Filter, u"Файлы SQL|*.sql|Все файлы|*.*"_s);
        QCOMPARE(open.DefaultExt, u"sql"_s);
        const Platform::FileDialog &save = dialogs.shown().at(1);
        QCOMPARE(save.Mode, Platform::FileDialogMode::Save);
        QCOMPARE(save.Title, u"Сохранить в файл"_s);
        QCOMPARE(save.Filter, open.Filter);
        // The next dialog opens where the last file was chosen.
        QCOMPARE(dialogs.shown().at(2).InitialDir, QFileInfo(target).absolutePath());
    }

    void cancelledDialogsChangeNothing()
    {
        QTemporaryDir dir;
        FileDialogRecorder dialogs;
        MessageBoxRecorder boxes;
        TExecSQLForm form;
        form.memQuery->setPlainText(u"kept"_s);
        form.ResetForm();
        form.memQuery->setPlainText(u"kept"_s);
        // A queued cancel: the load dialog returns without a file, and the editor keeps its text.
        dialogs.setNextCancel();
        form.actLoad->trigger();
        QCOMPARE(form.memQuery->toPlainText(), u"kept"_s);
        dialogs.setNextCancel();
        form.actSave->trigger();
        // The cancelled save leaves the temporary folder empty.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        QVERIFY(boxes.boxes().isEmpty());

        // No to making a new file: the dialog comes again, and a cancel
        // there leaves the folder as it was.
        dialogs.setNextFileName(dir.filePath(u"new.sql"_s));
        dialogs.setNextCancel();
        // No to the create question sends control back to the save dialog instead of ending the
        // save.
        boxes.addAnswer(Platform::IdNo);
        form.actSave->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        // Four dialogs so far: the cancelled load and save, then the two save dialogs of this
        // attempt.
        QCOMPARE(dialogs.shown().size(), 4);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A file that cannot be read or written: the box says so, the log says
    // why, in Russian (Qt's own reasons are English). A load is refused as
    // every script file is, with the reason in the box too.
    void fileErrors_data()
    {
        QTest::addColumn<bool>("save");
        // In a folder that holds "plain.txt" and "mixed.sql" (UTF-8 text and
        // a windows-1251 word on line 2); an absolute path stays as it is.
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<QString>("reason");
        // Load rows give a reason with %1 for the path, checked as the prefix of the log line.
        // Save rows give only the system reason, which the test wraps with the path itself.
        QTest::newRow("load a missing file")
            << false << u"missing.sql"_s << false
            << u"Не могу прочитать файл сценария \"%1\": нет такого файла или каталога"_s;
        // An empty target makes the test pass the temporary folder's own path.
        QTest::newRow("load a folder")
            << false << QString() << false
            << u"Не могу прочитать файл сценария \"%1\": это каталог"_s;
        // An absolute path, used as it is. A device is expected to be refused with its own reason,
        // not with a read error.
        QTest::newRow("load a device")
            << false << u"/dev/zero"_s << false
            << u"Файл сценария \"%1\" не читается: это устройство, а не файл с текстом"_s;
        QTest::newRow("load a file in two encodings")
            << false << u"mixed.sql"_s << false
            << u"Файл сценария \"%1\" записан в разных кодировках: в нем есть текст в UTF-8, а "
               "в строке 2 стоит байт"_s;
        QTest::newRow("save into a missing folder")
            << true << u"missing/file.sql"_s << false << u"нет такого файла или каталога"_s;
        QTest::newRow("save under a file")
            << true << u"plain.txt/file.sql"_s << false << u"часть пути не является каталогом"_s;
        // Writes straight into the temporary folder, which the third column makes read-only.
        QTest::newRow("save into a folder without write access")
            << true << u"file.sql"_s << true << u"нет прав доступа"_s;
    }

    void fileErrors()
    {
        QFETCH(bool, save);
        QFETCH(QString, target);
        QFETCH(bool, readOnlyFolder);
        QFETCH(QString, reason);
        // The superuser ignores folder permissions, so the read-only row could not fail and is
        // skipped.
        if (readOnlyFolder && ::geteuid() == 0)
            QSKIP("the superuser writes into any folder");
        QTemporaryDir dir;
        writeFile(dir.filePath(u"plain.txt"_s), "text");
        writeFile(dir.filePath(u"mixed.sql"_s),
                  "select '\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82' from rdb$database;\n"
                  "-- \xF1\xEB\xEE\xE2\xEE\n");
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        // Declared after dir, so it is destroyed first. Write access comes back before
        // QTemporaryDir removes the folder, even after a failed check.
        const auto writable = qScopeGuard([&dir] {
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // Empty target: the folder itself. A leading slash: an absolute path. Anything else: a
        // path relative to the folder.
        const QString path = target.isEmpty()          ? dir.path()
                             : target.startsWith(u'/') ? target
                                                       : dir.filePath(target);
        TLogData log;
        // The first argument of the Added signal is the logged text. Exactly one entry is expected
        // per failure.
        QSignalSpy logged(&log, &TLogData::Added);
        FileDialogRecorder dialogs;
        MessageBoxRecorder boxes;
        TExecSQLForm form;
        form.memQuery->setPlainText(u"select 1 from rdb$database"_s);
        dialogs.setNextFileName(path);
        if (save)
            boxes.addAnswer(Platform::IdYes); // to making the new file
        (save ? form.actSave : form.actLoad)->trigger();
        // A save shows the create question and then the failure; a load shows only the failure.
        QCOMPARE(boxes.boxes().size(), save ? 2 : 1);
        // The reason below the message.
        const auto &failure = boxes.boxes().constLast();
        QCOMPARE(failure.caption, caption);
        QCOMPARE(failure.flags, 0x10u);
        QCOMPARE(logged.size(), 1);
        // The logged text, compared below in a different way for saves and for loads.
        const QString said = logged.at(0).at(0).toString();
        // Save: the box puts Msg(6) over the bare reason, and the log names the path. Load: the
        // log line starts with the filled-in template, and the box repeats the whole log line
        // under Msg(4).
        if (save) {
            QCOMPARE(failure.text, Msg(6) + u'\n' + reason);
            QCOMPARE(said, u"Не могу записать \"%1\": %2"_s.arg(path, reason));
        } else {
            QVERIFY2(said.startsWith(reason.arg(path)), qPrintable(said));
            QCOMPARE(failure.text, Msg(4) + u'\n' + said);
        }
        // A failed load or save leaves the query editor's text as it was.
        QCOMPARE(form.memQuery->toPlainText(), u"select 1 from rdb$database"_s);
    }

    void check_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("line");         // 0: no error
        QTest::addColumn<QString>("fragment"); // the start of the fragment reported
        QTest::newRow("valid") << u"create table t (i integer);\ninsert into t values (1);"_s << 0
                               << QString();
        QTest::newRow("unclosed quote on line 3")
            << u"create table t (s varchar(10));\n\ninsert into t values ('open);\n"_s << 3
            << u"insert into t values ('open"_s;
    }

    // The hidden syntax check reports each parse error in the window's own
    // report.
    void check()
    {
        QFETCH(QString, script);
        QFETCH(int, line);
        QFETCH(QString, fragment);
        TExecSQLForm form;
        form.PageControl->setCurrentIndex(1);
        form.memScript->setPlainText(script);
        form.actCheck->trigger();
        TPrReportForm *report = form.ReportForm();
        // The check is expected to have finished by the time trigger() returns.
        QVERIFY(!report->Running());
        const QStringList lines = report->reportLines();
        QVERIFY(!lines.isEmpty());
        // The report opens with a header line, and lines from index 2 on hold the errors.
        QCOMPARE(lines.at(0), u"/***      ***/"_s);
        const QStringList errors = lines.mid(2);
        if (line == 0) {
            QVERIFY(errors.join(QString()).isEmpty());
            return;
        }
        // Each error takes at least five lines: the line number, the message, a fragment heading,
        // the fragment, and a blank separator.
        QVERIFY2(errors.size() >= 5, qPrintable(errors.join(u'|')));
        QCOMPARE(errors.at(0), u"Строка: "_s + QString::number(line));
        QVERIFY(errors.at(1).startsWith(u"Ошибка: "_s));
        // Longer than the 8-character prefix, so some message text follows it.
        QVERIFY(errors.at(1).size() > 8);
        QCOMPARE(errors.at(2), u"Фрагмент SQL:"_s);
        QVERIFY2(errors.at(3).startsWith(fragment), qPrintable(errors.at(3)));
        QCOMPARE(errors.at(4), QString());
        QVERIFY(!report->isHidden());
        // Hides the report so its window does not stay open after the test.
        report->hide();
    }

    // Ctrl+Enter in the editor runs the text.
    void ctrlEnterRuns()
    {
        TExecSQLForm form;
        form.show();
        QApplication::setActiveWindow(&form);
        // The shortcut reaches the action only in an active window with focus in the editor.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.memQuery->setFocus();
        // Counts runs by the action's triggered signal, so no connection is needed.
        QSignalSpy runs(form.actExecute, &QAction::triggered);
        QTest::keyClick(form.memQuery, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(runs.size(), 1);
        QVERIFY(form.memQuery->toPlainText().isEmpty()); // no line break typed
        // Plain Enter stays with the editor and does not run anything.
        QTest::keyClick(form.memQuery, Qt::Key_Return);
        QCOMPARE(runs.size(), 1);
    }

    // The main window docks the window, resets it each time, and passes its
    // keys on to it.
    void dockedInMainWindow()
    {
        MainFormTest::Settings settings;
        // One database in the settings, and the reachability hook answers true for every database,
        // so the main window can show without a server.
        settings.write(true, {MainFormTest::database(u"Первая"_s, u"/data/one.fdb"_s)});
        MessageBoxRecorder boxes;
        MainFormTest::Window window;
        window.reachable = [](const TDBInfo &) { return true; };
        window.FormCreate();
        QVERIFY(window.ShowMainForm());
        // The form is a child of the main window once the window has been shown.
        auto *form = window.findChild<TExecSQLForm *>();
        QVERIFY(form);
        // Its own connection: nothing else in the program ends its work.
        QVERIFY(form->DataSet());
        QVERIFY(form->DataSet() != DBData->IBDataSet);
        QVERIFY(form->Database() != DBData->IBDatabase);
        QVERIFY(window.actExecSQL->isEnabled());

        window.actExecSQL->trigger();
        QCOMPARE(window.CurrentPage(), form);
        QCOMPARE(window.CurrentAction(), window.actExecSQL);
        QVERIFY(!form->isHidden());
        QCOMPARE(window.PageActions(), form->ActionList);

        // Choosing it again keeps both texts.
        form->memQuery->setPlainText(u"select 1 from rdb$database"_s);
        form->memScript->setPlainText(u"commit;"_s);
        // Ctrl+E is expected to be handled by the window and to select the SQL page again. The
        // form is reset, but both texts and the modified flag survive.
        QVERIFY(window.FormShortCut(QKeySequence(Qt::CTRL | Qt::Key_E)));
        QCOMPARE(form->memQuery->toPlainText(), u"select 1 from rdb$database"_s);
        QCOMPARE(form->memScript->toPlainText(), u"commit;"_s);
        QVERIFY(form->QueryModified());
        QCOMPARE(window.CurrentPage(), form);

        // Showing another page hides the SQL window.
        window.actBackup->trigger();
        QVERIFY(form->isHidden());
    }
};

QTEST_MAIN(TestExecSQLForm)
#include "tst_execsqlform.moc"
