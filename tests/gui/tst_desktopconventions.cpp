// What the desktop gives every window: Qt's own texts in Russian, captions
// exactly as set, Return on a focused button, dialogs placed in the middle.

#include "mainformtest.h"

#include "app/aboutform.h"
#include "app/program.h"
#include "db/prreportform.h"
#include "platform/application_gui.h"
#include "platform/elide_gui.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox_gui.h"
#include "settings/configform.h"
#include "settings/dbsettingsform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs check on the modal dialog that the next exec() opens, then closes it.
void onNextModal(const std::function<void(QWidget *)> &check)
{
    // A zero timer fires only once exec() has entered its event loop. If the modal dialog is not
    // up yet, the check is tried again every 10 ms.
    QTimer::singleShot(0, qApp, [check] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(10, qApp, [check] { onNextModal(check); });
            return;
        }
        check(modal);
        // The check may already have closed the dialog, for example by pressing a button, so close
        // is called only if it is still shown.
        if (modal->isVisible())
            modal->close();
    });
}

// Collects the captions of visible buttons that have text, with the '&' mnemonic markers removed.
// The list is sorted so that the order on screen does not matter.
QStringList buttonTexts(const QWidget *window)
{
    QStringList texts;
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && !button->text().isEmpty())
            texts.append(QString(button->text()).remove(u'&'));
    }
    texts.sort();
    return texts;
}

void pressKey(QWidget *widget, Qt::Key key)
{
    // Enter is the keypad key, so it is sent with KeypadModifier, the way a real keypad press
    // arrives.
    QTest::keyClick(widget, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
}

} // namespace

class TestDesktopConventions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TProgram::SetUpApplication(false); }

    void messageBoxButtonsAreRussian_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QStringList>("buttons");
        // Each flag combination selects the buttons and the icon; the expected captions are Qt's
        // Russian texts.
        QTest::newRow("question") << unsigned(Platform::MbYesNo | Platform::MbIconQuestion)
                                  << QStringList{u"Да"_s, u"Нет"_s};
        QTest::newRow("OK and Cancel") << unsigned(Platform::MbOkCancel | Platform::MbIconError)
                                       << QStringList{u"OK"_s, u"Отмена"_s};
    }

    void messageBoxButtonsAreRussian()
    {
        QFETCH(unsigned, flags);
        QFETCH(QStringList, buttons);
        // Without the installed catalogue the texts would be English, so the test is skipped
        // rather than failed.
        if (!QFileInfo::exists(Platform::qtTranslationsFile()))
            QSKIP("Qt's Russian translations are not installed");
        QStringList shown;
        QString title;
        onNextModal([&](QWidget *box) {
            shown = buttonTexts(box);
            // The window handle's title is the caption the window system gets, not just the
            // widget's windowTitle.
            title = box->windowHandle() ? box->windowHandle()->title() : QString();
        });
        Platform::WidgetMessageBoxHandler handler;
        handler.show(u"Удалить?"_s, u"Торналин"_s, flags);
        // Sorted because buttonTexts also sorts, so the comparison ignores button order.
        buttons.sort();
        QCOMPARE(shown, buttons);
        QCOMPARE(title, u"Торналин"_s);
    }

    void openDialogIsRussian()
    {
        if (!QFileInfo::exists(Platform::qtTranslationsFile()))
            QSKIP("Qt's Russian translations are not installed");
        QStringList buttons;
        QStringList labels;
        QString title;
        onNextModal([&](QWidget *dialog) {
            QVERIFY(qobject_cast<QFileDialog *>(dialog));
            if (auto *box = dialog->findChild<QDialogButtonBox *>())
                buttons = buttonTexts(box);
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->isVisible() && !label->text().isEmpty())
                    labels.append(QString(label->text()).remove(u'&'));
            }
            title = dialog->windowTitle();
        });
        Platform::FileDialog dialog(u"Открыть сценарий"_s);
        // The filter alternates a description and a pattern, separated by '|'.
        dialog.Filter = u"Сценарии SQL|*.sql|Все файлы|*.*"_s;
        // Execute returns false because the check closes the dialog instead of accepting it.
        QVERIFY(!dialog.Execute());
        QCOMPARE(title, u"Открыть сценарий"_s);
        QCOMPARE(buttons, (QStringList{u"Открыть"_s, u"Отмена"_s}));
        for (const QString &label : labels) {
            // Any run of three Latin letters counts as untranslated text. The later non-empty
            // check ensures this loop actually looked at something.
            static const QRegularExpression latin(u"[A-Za-z]{3}"_s);
            QVERIFY2(!label.contains(latin), qPrintable(label));
        }
        QVERIFY(!labels.isEmpty());
        // The type column's word for a folder, which Qt's catalogue lacks.
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder",
                                             "All other platforms"),
                 u"Папка"_s);
    }

    // The type column names no file type in English: Qt takes it from the
    // MIME database in the process's language ("unknown" for a database or a
    // backup copy), so files are named by their extension, in Russian.
    void fileTypesAreRussian()
    {
        QTemporaryDir dir;
        // Four one-byte files and one subfolder make five entries. read counts only entries that
        // already have a type, because the model fills in asynchronously; the wait lasts up to 10
        // s for all five.
        for (const QString &name : {u"base.fdb"_s, u"copy.fbk"_s, u"script.sql"_s, u"README"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
        QMap<QString, QString> types;
        onNextModal([&](QWidget *dialog) {
            auto *model = dialog->findChild<QFileSystemModel *>();
            QVERIFY(model);
            const QModelIndex folder = model->index(dir.path());
            const auto read = [&] {
                types.clear();
                for (int row = 0; row < model->rowCount(folder); ++row) {
                    const QModelIndex index = model->index(row, 0, folder);
                    if (!model->type(index).isEmpty())
                        types.insert(model->fileName(index), model->type(index));
                }
                return types.size();
            };
            QTRY_COMPARE_WITH_TIMEOUT(read(), 5, 10000);
        });
        Platform::FileDialog dialog(u"Открыть файл базы данных"_s);
        dialog.Filter = u"Все файлы|*.*"_s;
        dialog.InitialDir = dir.path();
        QVERIFY(!dialog.Execute());
        // The type is "Файл" followed by the extension in upper case in quotes. A name with no
        // extension gives just "Файл". The folder's word is checked only when the translations are
        // present.
        QCOMPARE(types.value(u"base.fdb"_s), u"Файл \"FDB\""_s);
        QCOMPARE(types.value(u"copy.fbk"_s), u"Файл \"FBK\""_s);
        QCOMPARE(types.value(u"script.sql"_s), u"Файл \"SQL\""_s);
        QCOMPARE(types.value(u"README"_s), u"Файл"_s);
        if (QFileInfo::exists(Platform::qtTranslationsFile()))
            QCOMPARE(types.value(u"sub"_s), u"Папка"_s);
    }

    // The caption the window system gets is the window's own, nothing appended.
    void captions_data()
    {
        // The data holds factories rather than widgets, so each window is built inside the test
        // while its Settings object is alive.
        QTest::addColumn<std::function<QWidget *()>>("create");
        QTest::addColumn<QString>("caption");
        QTest::newRow("main window")
            << std::function<QWidget *()>([] { return new MainFormTest::Window; }) << u"Торналин"_s;
        QTest::newRow("about") << std::function<QWidget *()>([] { return new TAboutForm; })
                               << u"О программе"_s;
        QTest::newRow("configuration") << std::function<QWidget *()>([] { return new TConfigForm; })
                                       << u"Конфигурация программы"_s;
        QTest::newRow("database settings")
            << std::function<QWidget *()>([] { return new TfmDBSettings; })
            << u"Конфигурация базы данных"_s;
    }

    void captions()
    {
        QFETCH(std::function<QWidget *()>, create);
        QFETCH(QString, caption);
        MainFormTest::Settings settings;
        // Settings is declared before window, so the window is destroyed first and never outlives
        // Settings.
        std::unique_ptr<QWidget> window(create());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->windowHandle()->title(), caption);
        // Qt appends an application display name to every caption once one
        // is given; the program gives none.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    void returnPressesFocusedButton_data()
    {
        QTest::addColumn<bool>("inDialog");
        QTest::addColumn<bool>("toolButton");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<bool>("windowShortcut");
        // Rows: Return and keypad Enter in a plain window; a tool button; a dialog whose default
        // is another button; and a window whose own action is bound to Return and Enter. In every
        // row the focused button must be the only thing pressed.
        QTest::newRow("plain window, Return") << false << false << Qt::Key_Return << false;
        QTest::newRow("plain window, Enter") << false << false << Qt::Key_Enter << false;
        QTest::newRow("tool button") << false << true << Qt::Key_Return << false;
        QTest::newRow("dialog, not the default button") << true << false << Qt::Key_Return << false;
        QTest::newRow("dialog, Enter") << true << false << Qt::Key_Enter << false;
        QTest::newRow("window with a Return shortcut") << false << false << Qt::Key_Return << true;
    }

    void returnPressesFocusedButton()
    {
        QFETCH(bool, inDialog);
        QFETCH(bool, toolButton);
        QFETCH(Qt::Key, key);
        QFETCH(bool, windowShortcut);
        std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
        auto *change = new QAction(window.get());
        change->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
        // This shortcut context is active only once the action is added to the window, which
        // happens only in the windowShortcut row. There it competes with the button for the key.
        change->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (windowShortcut)
            window->addAction(change);
        QSignalSpy changed(change, &QAction::triggered);
        auto *layout = new QVBoxLayout(window.get());
        auto *other = new QPushButton(u"ОК"_s, window.get());
        // In a dialog, Return would normally go to the default button; this test requires the
        // focused button to get it instead.
        other->setDefault(true);
        layout->addWidget(other);
        QAbstractButton *focused;
        if (toolButton) {
            focused = new QToolButton(window.get());
            // A tool button takes no keyboard focus by default, so StrongFocus is needed for it to
            // receive the key.
            focused->setFocusPolicy(Qt::StrongFocus);
        } else {
            auto *push = new QPushButton(window.get());
            // With autoDefault off, focus does not make this button the dialog's default, so
            // pressing it cannot be credited to default-button handling.
            push->setAutoDefault(false);
            focused = push;
        }
        focused->setText(u"Обзор"_s);
        layout->addWidget(focused);
        QSignalSpy pressed(focused, &QAbstractButton::clicked);
        QSignalSpy otherPressed(other, &QAbstractButton::clicked);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        pressKey(focused, key);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(otherPressed.count(), 0);
        QCOMPARE(changed.count(), 0);
        if (inDialog)
            QVERIFY(window->isVisible());

        // A disabled button is not pressed by its key either.
        other->setFocus();
        focused->setEnabled(false);
        // The key now goes to other. Other is pressed once and the disabled button's count stays
        // at 1.
        pressKey(other, key);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(otherPressed.count(), 1);
        QCOMPARE(changed.count(), 0);
    }

    void returnAnswersBoxWithFocusedButton()
    {
        int answer = 0;
        onNextModal([](QWidget *box) {
            auto *messageBox = qobject_cast<QMessageBox *>(box);
            QVERIFY(messageBox);
            QAbstractButton *no = messageBox->button(QMessageBox::No);
            // Return with No focused must answer No, even though the box would otherwise pick its
            // own default button.
            no->setFocus();
            pressKey(no, Qt::Key_Return);
        });
        Platform::WidgetMessageBoxHandler handler;
        answer =
            handler.show(u"Выйти?"_s, u"Торналин"_s, Platform::MbYesNo | Platform::MbIconQuestion);
        QCOMPARE(answer, int(Platform::IdNo));
    }

    void dialogsAreCentred_data()
    {
        QTest::addColumn<bool>("ownerShown");
        QTest::newRow("owner hidden: on the screen") << false;
        QTest::newRow("owner shown: over the owner") << true;
    }

    // The owner is 500×400 at (20,30). When the owner is hidden, the dialog is centred on the
    // primary screen's available area; otherwise it is centred over the owner's frame. Up to 2 px
    // of Manhattan distance is allowed for rounding.
    void dialogsAreCentred()
    {
        QFETCH(bool, ownerShown);
        QWidget owner;
        owner.setGeometry(20, 30, 500, 400);
        if (ownerShown) {
            owner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&owner));
        }
        QPoint centre;
        QSize size;
        onNextModal([&](QWidget *dialog) {
            centre = dialog->frameGeometry().center();
            size = dialog->size();
        });
        QDialog dialog(&owner);
        dialog.resize(300, 200);
        // exec blocks until the check has recorded the geometry and closed the dialog.
        dialog.exec();
        const QRect area = ownerShown ? owner.frameGeometry()
                                      : QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(size, QSize(300, 200));
        QVERIFY2((centre - area.center()).manhattanLength() <= 2,
                 qPrintable(u"%1,%2 vs %3,%4"_s.arg(centre.x())
                                .arg(centre.y())
                                .arg(area.center().x())
                                .arg(area.center().y())));
    }

    // At its smallest the report window still shows its box's whole caption.
    void reportWindowAtMinimumSize()
    {
        TPrReportForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Resizing applies asynchronously, so QTRY waits until the size really is the minimum.
        form.resize(form.minimumSize());
        QTRY_COMPARE(form.size(), form.minimumSize());
        auto *box = form.findChild<QCheckBox *>(u"ckbAutoClose"_s);
        auto *cancel = form.findChild<QPushButton *>(u"btnCancel"_s);
        QVERIFY(box && cancel);
        // The check box must get its whole size-hint width, so its caption is not cut. It must not
        // overlap Cancel, and Cancel must lie fully inside the form.
        QVERIFY2(box->width() >= box->sizeHint().width(),
                 qPrintable(u"%1 < %2"_s.arg(box->width()).arg(box->sizeHint().width())));
        QVERIFY(!box->geometry().intersects(cancel->geometry()));
        QVERIFY(form.rect().contains(cancel->geometry()));
    }

    void statusPanelCutsInTheMiddle()
    {
        MainFormTest::Settings settings;
        MainFormTest::Window form;
        const TDBInfo info = MainFormTest::database(
            u"Склад"_s, u"/srv/firebird/data/a/rather/deep/folder/of/the/warehouse/stock.fdb"_s);
        form.ShowDBInfo(&info);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Panel 1 holds the database name with its path in brackets. The test needs it to be an
        // ElidedLabel, which keeps the whole text apart from the shown text.
        auto *panel = dynamic_cast<Platform::ElidedLabel *>(form.StatusPanels.at(1));
        QVERIFY(panel);
        const QString whole = panel->text();
        QVERIFY(whole.endsWith(u"stock.fdb)"_s));
        const QString shown = panel->shownText();
        // Eliding in the middle keeps the name at the start and the file name at the end, with '…'
        // in between. The shown text must fit the panel's contents width.
        QVERIFY2(shown.startsWith(u"Склад ("_s) && shown.endsWith(u"stock.fdb)"_s) &&
                     shown.contains(u'…'),
                 qPrintable(shown));
        QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());

        // A synthetic tooltip event at (5,5) inside the panel must show the whole, uncut text.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(panel, &help);
        QTRY_COMPARE(QToolTip::text(), whole);
        QToolTip::hideText();
    }

    void cutCellShowsWholeTextAsToolTip()
    {
        QTreeWidget view;
        view.setColumnCount(2);
        // Column 0 is only 60 px wide, so both the long path and "База данных" are cut, while "3"
        // fits in its column.
        view.header()->resizeSection(0, 60);
        const QString path = u"/srv/firebird/data/a/rather/deep/folder/stock.fdb"_s;
        auto *item = new QTreeWidgetItem(&view, {u"База данных"_s, path});
        auto *shortItem = new QTreeWidgetItem(&view, {u"SQL"_s, u"3"_s});
        Platform::elideWithToolTips(&view, Qt::ElideMiddle);
        view.resize(200, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.textElideMode(), Qt::ElideMiddle);

        const auto tipAt = [&view](QTreeWidgetItem *row, int column) {
            // The previous tip is hidden first, and the code waits until it is gone, so a leftover
            // tip is never read as the new one. "<still shown>" makes such a failure visible in
            // the comparison.
            QToolTip::hideText();
            if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
                return u"<still shown>"_s;
            // The point lies 5 px into the column and 3 px below the row's top, in viewport
            // coordinates.
            const QPoint at = view.visualItemRect(row).topLeft() +
                              QPoint(view.header()->sectionPosition(column) + 5, 3);
            QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(view.viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(item, 1), path);
        QCOMPARE(tipAt(item, 0), u"База данных"_s);
        // A cell whose text fits gets no tooltip, so the result is an empty string.
        QCOMPARE(tipAt(shortItem, 1), QString());
    }
};

QTEST_MAIN(TestDesktopConventions)
#include "tst_desktopconventions.moc"
