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

        Platform::OpenFileDialog dialog;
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
};

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
