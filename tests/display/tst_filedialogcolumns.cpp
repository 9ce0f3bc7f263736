#include "platform/filedialog_gui.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

// The open dialog's detail columns on an X display, with its real fonts:
// the Russian date ("05.03.2024 14:07") is wider than the column Qt makes
// for a date, and a cut one shows the year as "2…4".
class TestFileDialogColumns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        // Qt keeps the dialog's column widths in the user's settings: none
        // from earlier runs here, and none left behind.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void dateColumnShowsTheWholeDate()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const QString &name : {u"base.fbk"_s, u"night.fbk"_s}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                     QFileDevice::FileModificationTime));
        }

        int columnWidth = -1;
        int textWidth = 0;
        QTimer driver;
        driver.setInterval(50);
        connect(&driver, &QTimer::timeout, this, [&] {
            QFileDialog *dialog = nullptr;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *shown = qobject_cast<QFileDialog *>(widget); shown && shown->isVisible())
                    dialog = shown;
            }
            if (!dialog)
                return;
            auto *view = dialog->findChild<QTreeView *>(u"treeView"_s);
            if (!view) {
                dialog->reject();
                return;
            }
            const QModelIndex root = view->rootIndex();
            if (view->model()->rowCount(root) < 2)
                return; // still being read
            const int date = 3;
            QHeaderView *header = view->header();
            // What the column has, against what each date with the item's
            // margins takes.
            columnWidth = header->sectionSize(date);
            QStyleOptionViewItem option;
            option.initFrom(view);
            for (int row = 0; row < view->model()->rowCount(root); ++row)
                textWidth = std::max(textWidth, view->itemDelegate()
                                                    ->sizeHint(option, view->model()->index(row, date, root))
                                                    .width());
            dialog->reject();
        });
        driver.start();
        Platform::FileDialog dialog(u"Открыть"_s);
        dialog.Filter = u"Копии|*.fbk"_s;
        dialog.InitialDir = folder.path();
        QVERIFY(!dialog.Execute());
        driver.stop();

        QVERIFY(textWidth > 0);
        QVERIFY2(columnWidth >= textWidth,
                 qPrintable(u"column %1 px, dates need %2 px"_s.arg(columnWidth).arg(textWidth)));
    }
};

QTEST_MAIN(TestFileDialogColumns)
#include "tst_filedialogcolumns.moc"
