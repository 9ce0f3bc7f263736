#include "platform/filedialog_gui.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TestFileDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qtFilters");
        QTest::newRow("several masks, every file")
            << u"Копии|*.fbk;*.gbk|Все файлы|*.*"_s
            << QStringList{u"Копии (*.fbk *.gbk)"_s, u"Все файлы (*)"_s};
        QTest::newRow("SQL files") << u"Файлы SQL|*.sql|Все файлы|*.*"_s
                                   << QStringList{u"Файлы SQL (*.sql)"_s, u"Все файлы (*)"_s};
        QTest::newRow("masks already in the name")
            << u"Мои (*.fbk)|*.fbk"_s << QStringList{u"Мои (*.fbk)"_s};
        QTest::newRow("a name without its mask") << u"SQL|*.sql"_s << QStringList{u"SQL (*.sql)"_s};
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
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.FileName, u"/bk/chosen.fbk"_s);
        QVERIFY(!dialog.Execute());
        QCOMPARE(dialog.FileName, u"/bk/chosen.fbk"_s);
        QVERIFY(!dialog.Execute()); // nothing scripted: Cancel

        QCOMPARE(recorder.shown().size(), 3);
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
        Platform::FileDialog dialog(u"Сохранить"_s, Platform::FileDialogMode::Save);
        dialog.InitialDir = u"/bk"_s;
        dialog.RememberFolder = remember;
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.InitialDir, folderAfter);
        QVERIFY(!dialog.Execute());
        QCOMPARE(dialog.InitialDir, folderAfter); // Cancel moves nothing
        QCOMPARE(recorder.shown().at(0).Mode, Platform::FileDialogMode::Save);
        QCOMPARE(recorder.shown().at(0).Title, u"Сохранить"_s);
    }
};

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
