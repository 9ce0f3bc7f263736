/*
 * Tests Platform::FileDialog and its helpers: turning pipe-separated filters into Qt name filters,
 * the Russian size text, and the recorder that answers dialogs from a queue and keeps a copy of
 * each one shown. Two tests open a real QFileDialog. Execute blocks in the dialog's own event
 * loop, so a QTimer drives it from inside, tick by tick, and finally rejects it so Execute
 * returns. When nothing is queued, the recorder answers Cancel.
 */
#include "platform/filedialog_gui.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns null until a dialog is on screen, so timer ticks that come before it opens do nothing.
QFileDialog *visibleFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestFileDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qtFilters");
        // Each name and mask pair becomes "name (masks)": semicolons turn into spaces and *.* into
        // *.
        QTest::newRow("several masks, every file")
            << u"Копии|*.fbk;*.gbk|Все файлы|*.*"_s
            << QStringList{u"Копии (*.fbk *.gbk)"_s, u"Все файлы (*)"_s};
        QTest::newRow("SQL files") << u"Файлы SQL|*.sql|Все файлы|*.*"_s
                                   << QStringList{u"Файлы SQL (*.sql)"_s, u"Все файлы (*)"_s};
        // A name that already lists its masks in parentheses is kept as it is.
        QTest::newRow("masks already in the name")
            << u"Мои (*.fbk)|*.fbk"_s << QStringList{u"Мои (*.fbk)"_s};
        QTest::newRow("a name without its mask") << u"SQL|*.sql"_s << QStringList{u"SQL (*.sql)"_s};
        // A trailing name without a mask is dropped.
        QTest::newRow("odd trailing part ignored")
            << u"SQL|*.sql|Rest"_s << QStringList{u"SQL (*.sql)"_s};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, qtFilters);
        QCOMPARE(Platform::qtNameFilters(filter), qtFilters);
    }

    // Two queued answers, then none: a chosen name, a cancel, and the cancel given when nothing is
    // queued.
    void recorderAnswersAndRemembers()
    {
        Platform::FileDialogRecorder recorder;
        recorder.setNextFileName(u"/bk/chosen.fbk"_s);
        recorder.setNextCancel();

        Platform::FileDialog dialog;
        dialog.Title = u"Открыть"_s;
        dialog.FileName = u"/bk/preset.fbk"_s;
        dialog.InitialDir = u"/bk"_s;
        dialog.Filter = u"Все файлы|*.*"_s;
        // A queued name makes Execute return true and writes that name into FileName.
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.FileName, u"/bk/chosen.fbk"_s);
        // A cancel leaves FileName at the previous choice.
        QVERIFY(!dialog.Execute());
        QCOMPARE(dialog.FileName, u"/bk/chosen.fbk"_s);
        QVERIFY(!dialog.Execute()); // nothing scripted: Cancel

        QCOMPARE(recorder.shown().size(), 3);
        // Each entry is the dialog as it was when it opened. Entry 0 holds the preset name, and
        // entry 1 the name chosen by the first call.
        QCOMPARE(recorder.shown().at(0).FileName, u"/bk/preset.fbk"_s);
        QCOMPARE(recorder.shown().at(0).InitialDir, u"/bk"_s);
        QCOMPARE(recorder.shown().at(0).Title, u"Открыть"_s);
        QCOMPARE(recorder.shown().at(1).FileName, u"/bk/chosen.fbk"_s);
    }

    // Only a dialog that asks for it follows the user to the chosen folder;
    // the others keep opening where their caller points them.
    void rememberFolder_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("folderAfter");
        QTest::newRow("kept") << false << u"/bk"_s;
        QTest::newRow("follows the choice") << true << u"/other/place"_s;
    }

    void rememberFolder()
    {
        QFETCH(bool, remember);
        QFETCH(QString, folderAfter);
        Platform::FileDialogRecorder recorder;
        recorder.setNextFileName(u"/other/place/a.sql"_s);
        recorder.setNextCancel();
        // The second argument sets the mode, checked on the recorded copy below.
        Platform::FileDialog dialog(u"Сохранить"_s, Platform::FileDialogMode::Save);
        dialog.InitialDir = u"/bk"_s;
        dialog.RememberFolder = remember;
        QVERIFY(dialog.Execute());
        // With RememberFolder on, InitialDir becomes the folder of the chosen /other/place/a.sql.
        // Without it, InitialDir stays /bk.
        QCOMPARE(dialog.InitialDir, folderAfter);
        QVERIFY(!dialog.Execute());
        QCOMPARE(dialog.InitialDir, folderAfter); // Cancel moves nothing
        QCOMPARE(recorder.shown().at(0).Mode, Platform::FileDialogMode::Save);
        QCOMPARE(recorder.shown().at(0).Title, u"Сохранить"_s);
    }

    // The real dialog, a path typed into it that does not exist on this
    // machine (a copy on a server elsewhere): taken only when the dialog
    // does not ask for an existing file.
    void typedPathThatIsNotHere_data()
    {
        QTest::addColumn<bool>("mustExist");
        QTest::newRow("must exist: refused") << true;
        QTest::newRow("may be elsewhere: taken") << false;
    }

    void typedPathThatIsNotHere()
    {
        QFETCH(bool, mustExist);
        const QString typed = u"/no/such/folder/on/this/machine/copy.fbk"_s;
        bool typedIn = false;
        QTimer driver;
        driver.setInterval(20);
        // Each 20 ms tick does one step: close the dialog's warning box, type and submit the path
        // once, or reject a dialog that is still open after that.
        connect(&driver, &QTimer::timeout, this, [&] {
            QFileDialog *dialog = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto *file = qobject_cast<QFileDialog *>(widget)) {
                    dialog = file;
                } else if (auto *box = qobject_cast<QMessageBox *>(widget)) {
                    // The dialog's own "no such file" warning.
                    box->done(QMessageBox::Ok);
                    return;
                }
            }
            if (!dialog)
                return;
            if (!typedIn) {
                auto *edit = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
                QVERIFY(edit);
                edit->setText(typed);
                typedIn = true;
                // Posted: the dialog may answer with a box of its own, whose
                // loop must not run inside this tick.
                QCoreApplication::postEvent(
                    edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                return;
            }
            // Still open: the dialog would not take it.
            dialog->reject();
        });
        driver.start();
        Platform::FileDialog dialog(u"Открыть"_s);
        dialog.Filter = u"Все файлы|*.*"_s;
        dialog.FileMustExist = mustExist;
        // Blocks in the dialog's event loop while the timer keeps firing inside it.
        const bool chosen = dialog.Execute();
        driver.stop();
        QVERIFY(typedIn);
        // With FileMustExist on, the dialog refuses the path and ends up rejected; with it off,
        // the typed path is taken unchanged.
        QCOMPARE(chosen, !mustExist);
        if (chosen)
            QCOMPARE(dialog.FileName, typed);
    }

    void fileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(100) << u"100 байт"_s;
        // Under 1024 the count stays in bytes, with a no-break space as the thousands separator.
        QTest::newRow("just under a kilobyte") << qint64(1023) << u"1\u00A0023 байт"_s;
        // 5000 / 1024 ≈ 4.88, shown with one decimal and a decimal comma: 4,9 КБ.
        QTest::newRow("kilobytes, one decimal") << qint64(5000) << u"4,9 КБ"_s;
        // Exactly 512 KB is expected without a decimal.
        QTest::newRow("kilobytes, whole") << qint64(512 * 1024) << u"512 КБ"_s;
        // 1,048,476 bytes is about 1023.9 KB, yet it is expected as 1,0 МБ rather than a
        // four-digit kilobyte count.
        QTest::newRow("rounds up to the next unit") << qint64(1024 * 1024 - 100) << u"1,0 МБ"_s;
        QTest::newRow("megabytes") << qint64(3 * 1024 * 1024) << u"3,0 МБ"_s;
        QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 << u"5,0 ГБ"_s;
    }

    void fileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Platform::russianFileSize(bytes), text);
    }

    // The real dialog on a folder of known files: the size and date columns
    // in Russian while the program's own locale stays as it was, and sorting
    // by size still by the bytes, not by the shown text.
    void sizeAndDateColumnsInRussian()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QDateTime stamp(QDate(2024, 3, 5), QTime(14, 7));
        // Named so that no two of name, shown size and bytes sort alike.
        const QList<std::pair<QString, qint64>> files = {
            {u"a_big.fbk"_s, 5000}, {u"b_small.sql"_s, 100}, {u"c_huge.fbk"_s, 3 * 1024 * 1024}};
        // resize gives each file its size without writing data. The fixed modification time makes
        // the date column predictable.
        for (const auto &[name, size] : files) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        // Kept so the end can show that the dialog's Russian columns leave the program's default
        // locale unchanged.
        const QString localeBefore = QLocale().name();

        QMap<QString, QStringList> shown; // name: size, date
        QStringList ascending;
        QStringList descending;
        int step = 0;
        QTimer driver;
        driver.setInterval(20);
        // One step per tick: read sizes and dates and sort by size ascending, then record that
        // order and sort descending, then record that order and reject.
        connect(&driver, &QTimer::timeout, this, [&] {
            QFileDialog *dialog = visibleFileDialog();
            if (!dialog)
                return;
            // Without the detail view the columns cannot be read, so the dialog is cancelled and
            // the comparisons below fail.
            auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
            if (!view) {
                dialog->reject();
                return;
            }
            const QAbstractItemModel *model = view->model();
            const QModelIndex root = view->rootIndex();
            // The folder is listed in the background, so ticks wait until all three files are
            // there.
            if (model->rowCount(root) < int(files.size()))
                return; // still being read
            QStringList names;
            for (int row = 0; row < model->rowCount(root); ++row)
                names << model->index(row, 0, root).data().toString();
            switch (step++) {
            case 0:
                for (int row = 0; row < model->rowCount(root); ++row)
                    shown.insert(names.at(row), {model->index(row, 1, root).data().toString(),
                                                 model->index(row, 3, root).data().toString()});
                view->sortByColumn(1, Qt::AscendingOrder);
                break;
            case 1:
                ascending = names;
                view->sortByColumn(1, Qt::DescendingOrder);
                break;
            default:
                descending = names;
                dialog->reject();
                break;
            }
        });
        driver.start();
        Platform::FileDialog dialog(u"Открыть"_s);
        dialog.Filter = u"Все файлы|*.*"_s;
        dialog.InitialDir = folder.path();
        QVERIFY(!dialog.Execute());
        driver.stop();

        const QString date = u"05.03.2024 14:07"_s;
        QCOMPARE(shown.value(u"a_big.fbk"_s), QStringList({u"4,9 КБ"_s, date}));
        QCOMPARE(shown.value(u"b_small.sql"_s), QStringList({u"100 байт"_s, date}));
        QCOMPARE(shown.value(u"c_huge.fbk"_s), QStringList({u"3,0 МБ"_s, date}));
        // Ascending by bytes gives 100, 5000, 3 MB. Sorting by the shown text would give b_small,
        // c_huge, a_big instead.
        QCOMPARE(ascending, QStringList({u"b_small.sql"_s, u"a_big.fbk"_s, u"c_huge.fbk"_s}));
        QCOMPARE(descending, QStringList({u"c_huge.fbk"_s, u"a_big.fbk"_s, u"b_small.sql"_s}));
        QCOMPARE(QLocale().name(), localeBefore);
    }
};

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
