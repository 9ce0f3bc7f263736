/*
 * Docks the backup page in a shown main window, using a long Cyrillic name and deep paths, saves a
 * screenshot next to the test executable, then checks the geometry. checkLayout walks the widget
 * tree recursively and gathers every fault into one list, so a single failure reports all
 * misplaced widgets at once. The direct checks then confirm that the page fills the dock, that no
 * scroll bar is needed, and that each tool bar caption and the status bar's database line fit
 * their space.
 */
#include "mainformtest.h"

#include "app/indicatorpanel.h"
#include "pages/messageform.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormTest;

namespace {

// Formats class name, object name, position and size, so each fault says where the widget lies.
QString describe(const QWidget *widget)
{
    return u"%1 %2 (%3,%4 %5x%6)"_s
        .arg(QString::fromUtf8(widget->metaObject()->className()), widget->objectName())
        .arg(widget->x())
        .arg(widget->y())
        .arg(widget->width())
        .arg(widget->height());
}

// Every visible widget lies inside its parent, and no two visible siblings
// overlap, except where a page lays a note behind its message on purpose.
void checkLayout(const QWidget *parent, QStringList &faults)
{
    QList<const QWidget *> children;
    for (const QObject *object : parent->children()) {
        // Hidden widgets and separate windows are skipped; a window's geometry is not measured in
        // its parent's coordinates.
        const auto *child = qobject_cast<const QWidget *>(object);
        if (!child || !child->isVisible() || child->isWindow())
            continue;
        children.append(child);
        // Geometry is in the parent's coordinates and must lie wholly inside its rect: in a parent
        // 100 wide, a child at x 1 that is 100 wide ends at 100, one pixel past the last column
        // 99.
        if (!parent->rect().contains(child->geometry()))
            faults.append(u"outside its parent: "_s + describe(child) + u" in "_s +
                          describe(parent));
        // Descends before the pairs are compared, so faults of the whole subtree are collected.
        checkLayout(child, faults);
    }
    for (qsizetype i = 0; i < children.size(); ++i) {
        // Starting j after i checks each pair of siblings once.
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            const QWidget *a = children.at(i);
            const QWidget *b = children.at(j);
            if (a->objectName() == u"Label1"_s || b->objectName() == u"Label1"_s)
                continue; // "no further information" lies behind the message
            if (a->geometry().intersects(b->geometry()))
                faults.append(u"overlap: "_s + describe(a) + u" and "_s + describe(b));
        }
    }
}

} // namespace

class TestMainFormLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowWithBackupPage()
    {
        Settings settings;
        TDBInfo info = database(u"Основная база"_s, u"/var/lib/firebird/data/main.fdb"_s);
        info.BackupDir = u"/var/backups/firebird"_s;
        info.BackupFile = u"main.fbk"_s;
        // Settings are written before the window exists, with the long texts that are most likely
        // to overflow.
        settings.write(true, {info});
        Platform::MessageBoxRecorder boxes;
        Window form;
        // Set before FormCreate so the connection check made during setup succeeds.
        form.reachable = [](const TDBInfo &) { return true; };
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.actBackup->trigger();
        // Lets pending layout and paint events run before the window is grabbed.
        QCoreApplication::processEvents();

        const QPixmap shot = form.grab();
        QVERIFY(!shot.isNull());
        const QString out =
            QDir(QCoreApplication::applicationDirPath()).filePath(u"mainform.png"_s);
        shot.save(out);

        QStringList faults;
        checkLayout(&form, faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

        // The page fills the dock; its button and message are on it.
        TMessageForm *page = form.messageForm();
        QCOMPARE(page->geometry(), form.pnlDock->rect());
        QVERIFY(page->btnOK->isVisible());
        QVERIFY(page->gbxMessage->isVisible());
        // The message area must keep a usable height, more than 100 pixels.
        QVERIFY(page->gbxMessage->height() > 100);

        // The tool bar fits without scrolling, and every caption fits its button.
        QVERIFY(!form.PageScroller->verticalScrollBar()->isVisible());
        for (QAction *action : form.MainToolBar->actions()) {
            const QWidget *button = form.MainToolBar->widgetForAction(action);
            QVERIFY(button->isVisible());
            const int textWidth = button->fontMetrics().horizontalAdvance(action->text());
            // Four pixels of margin are kept: a 92-wide button allows a caption up to 88 pixels
            // wide.
            QVERIFY2(textWidth <= button->width() - 4, qPrintable(action->text()));
        }
        // So does the database's line in the status bar.
        const QLabel *where = form.StatusPanels.at(1);
        QVERIFY(where->fontMetrics().horizontalAdvance(where->text()) <=
                where->contentsRect().width());
        // The indicator must sit wholly inside the status bar.
        QVERIFY(form.StatusBar->rect().contains(form.StatusIndicator->geometry()));
    }
};

QTEST_MAIN(TestMainFormLayout)
#include "tst_mainformlayout.moc"
