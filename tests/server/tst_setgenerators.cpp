// The generators page and the setting of generator values against the
// fixture's server: the page shows what the database holds, OK writes the
// values the user changed in one transaction and leaves the others alone,
// and a bad row sets none.
#include "dbopsutil.h"
#include "mainformdb.h"

#include "common/messages.h"
#include "db/failurereason.h"
#include "db/dbdata.h"
#include "dbclient/ibdatabase.h"
#include "pages/generatorssetform.h"
#include "pages/int64spinedit.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormDb;

namespace {

const QString schema = uR"(
create generator G_ONE;
create sequence "low_g";
create generator G_NEG;
create generator G_OTHER;
commit;
set generator G_ONE to 5;
set generator "low_g" to 7;
set generator G_NEG to -3;
set generator G_OTHER to 11;
)"_s;

// G_MISSING is configured but not in the database; G_OTHER the other way round.
const TNameMap generators = {{u"G_ONE"_s, u"Первый"_s},
                             {u"low_g"_s, u"Строчный"_s},
                             {u"G_NEG"_s, u"Отрицательный"_s},
                             {u"G_MISSING"_s, u"Пропавший"_s}};

QString value(const QString &path, const QString &generator)
{
    return DbOps::queryValue(path,
                             u"select gen_id(\""_s + generator + u"\", 0) from rdb$database"_s);
}

// Every generator of the schema, by name: value.
QStringList values(const QString &path)
{
    QStringList result;
    for (const QString &name : {u"G_ONE"_s, u"low_g"_s, u"G_NEG"_s, u"G_OTHER"_s})
        result.append(name + u": "_s + value(path, name));
    return result;
}

QStringList rows(const TGeneratorsSetForm &page)
{
    QStringList result;
    for (int i = 0; i < page.lvwItems->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = page.lvwItems->topLevelItem(i);
        result.append(row->text(0) + u'=' + row->text(1));
    }
    return result;
}

// Runs `sql` through isql-fb as SYSDBA in the given client dialect; returns
// the exit code, the output in *output.
int isqlInDialect(int dialect, const QString &sql, QString *output, const QString &path = {})
{
    QStringList arguments{u"-q"_s,          u"-b"_s,
                          u"-sqldialect"_s, QString::number(dialect),
                          u"-user"_s,       TestServer::info().user,
                          u"-password"_s,   TestServer::info().password};
    if (!path.isEmpty())
        arguments.append(TestServer::connectionString(path));
    return TestServer::runTool(u"isql-fb"_s, arguments, output, sql.toUtf8());
}

// A generator's value as a client of the given dialect reads it.
QString valueInDialect(const QString &path, const QString &generator, int dialect)
{
    QString output;
    isqlInDialect(dialect,
                  u"set heading off;\nselect gen_id(%1, 0) from rdb$database;\n"_s.arg(generator),
                  &output, path);
    return output.section(u'\n', -1, -1, QString::SectionSkipEmpty).trimmed();
}

// The user picks a row, types a value and applies it with Change.
void changeValue(TGeneratorsSetForm &page, int row, qint64 newValue)
{
    page.lvwItems->setCurrentItem(page.lvwItems->topLevelItem(row));
    page.sedValue->setValue(newValue);
    QVERIFY(page.EditState());
    QTest::mouseClick(page.btnEdit, Qt::LeftButton);
    QVERIFY(!page.EditState());
}

} // namespace

class TestSetGenerators : public QObject
{
    Q_OBJECT

private:
    QString m_path;

private Q_SLOTS:
    void init()
    {
        VELMO_REQUIRE_SERVER();
        m_path = DbOps::makeDatabase(u"generators"_s, schema);
        QCOMPARE(values(m_path),
                 (QStringList{u"G_ONE: 5"_s, u"low_g: 7"_s, u"G_NEG: -3"_s, u"G_OTHER: 11"_s}));
    }

    // The configured generators that the database has, in the order of
    // their names, with their current values.
    void pageShowsTheDatabase()
    {
        Window window(description(m_path, {}, generators));
        TMainForm &form = *window.form;
        QVERIFY(form.actGenerators->isEnabled());
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QVERIFY(page.isVisible());
        QCOMPARE(form.CurrentPage(), &page);
        QCOMPARE(form.CurrentAction(), form.actGenerators);
        QCOMPARE(form.PageActions(), page.actions());
        QCOMPARE(page.GetHeader(), u"Задать значения генераторов ключей"_s);
        QCOMPARE(page.GetOKCaption(), u"Выполнить"_s);
        QCOMPARE(QApplication::focusWidget(), page.btnOK);
        QCOMPARE(rows(page), (QStringList{u"Отрицательный=-3"_s, u"Первый=5"_s, u"Строчный=7"_s}));
        QVERIFY(window.boxes.boxes().isEmpty());
        // The page does not keep the shared connection.
        QVERIFY(!DBData->IBDatabase->Connected());

        // A negative value shows as it is in the spin box.
        page.lvwItems->setCurrentItem(page.lvwItems->topLevelItem(0));
        QCOMPARE(page.sedValue->value(), qint64(-3));
        page.lvwItems->setCurrentItem(page.lvwItems->topLevelItem(2));
        QCOMPARE(page.sedValue->value(), qint64(7));

        // Ctrl+R reads the database again.
        DbOps::queryValue(m_path, u"set generator G_ONE to 40"_s);
        page.lvwItems->setFocus();
        QTest::keyClick(page.lvwItems, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(rows(page), (QStringList{u"Отрицательный=-3"_s, u"Первый=40"_s, u"Строчный=7"_s}));
    }

    // OK writes the values the user changed and nothing else: a generator
    // moved on by another connection since the page read it keeps its value.
    void setValues()
    {
        Window window(description(m_path, {}, generators));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        changeValue(page, 1, 100);
        changeValue(page, 2, 6000000000);                           // beyond 32 bits, written whole
        DbOps::queryValue(m_path, u"set generator G_NEG to 999"_s); // the page still shows -3
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(window.boxes.boxes().at(0).flags, 0x40u);
        QCOMPARE(window.boxes.boxes().at(0).caption, u"Торналин"_s);
        QCOMPARE(values(m_path), (QStringList{u"G_ONE: 100"_s, u"low_g: 6000000000"_s,
                                              u"G_NEG: 999"_s, u"G_OTHER: 11"_s}));
        QVERIFY(!DBData->IBDatabase->Connected());
        QVERIFY(!form.CurrentAction());
        QVERIFY(form.Idle());
        // The page stays with what it shows.
        QVERIFY(page.isVisible());
        QCOMPARE(rows(page),
                 (QStringList{u"Отрицательный=-3"_s, u"Первый=100"_s, u"Строчный=6000000000"_s}));

        // What was written counts as unchanged: a second run moves nothing
        // back, and a single change writes only that generator.
        window.boxes.clear();
        DbOps::queryValue(m_path, u"set generator G_ONE to 300"_s);
        changeValue(page, 2, -8);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(values(m_path),
                 (QStringList{u"G_ONE: 300"_s, u"low_g: -8"_s, u"G_NEG: 999"_s, u"G_OTHER: 11"_s}));
    }

    // G_CASE and "g_case" are two generators to the server: each row shows
    // and sets its own.
    void namesDifferingInCaseAreTwoGenerators()
    {
        const QString path = DbOps::makeDatabase(u"generators-case"_s, u"create generator G_CASE;\n"
                                                                      "create generator \"g_case\";\n"
                                                                      "commit;\n"
                                                                      "set generator G_CASE to 100;\n"
                                                                      "set generator \"g_case\" to 5000;\n"_s);
        const auto both = [&path] {
            return QStringList{value(path, u"G_CASE"_s), value(path, u"g_case"_s)};
        };
        QCOMPARE(both(), (QStringList{u"100"_s, u"5000"_s}));
        Window window(description(path, {}, {{u"G_CASE"_s, u"Верхний"_s}, {u"g_case"_s, u"Нижний"_s}}));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(rows(page), (QStringList{u"Верхний=100"_s, u"Нижний=5000"_s}));

        changeValue(page, 1, 5001);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(both(), (QStringList{u"100"_s, u"5001"_s}));
        changeValue(page, 0, 101);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(both(), (QStringList{u"101"_s, u"5001"_s}));
    }

    // A database of dialect 1: a client of that dialect gets GEN_ID cut to
    // 32 bits (6000000000 reads as 1705032704) and cannot write such a value
    // with SET GENERATOR; the page reads and writes all 64 bits, as a client
    // of dialect 3 does.
    void dialectOneDatabase()
    {
        const QString path = TestServer::freshPath(u"generators-d1"_s);
        QString output;
        QCOMPARE(
            isqlInDialect(1,
                          u"create database '%1' page_size 4096 default character set UTF8;\n"
                          "create generator G_BIG;\ncreate generator G_SMALL;\ncommit;\n"_s.arg(
                              TestServer::connectionString(path)),
                          &output),
            0);
        QCOMPARE(isqlInDialect(3,
                               u"alter sequence G_BIG restart with 6000000000;\n"
                               "alter sequence G_SMALL restart with 12;\ncommit;\n"_s,
                               &output, path),
                 0);
        QCOMPARE(valueInDialect(path, u"G_BIG"_s, 3), u"6000000000"_s);
        QCOMPARE(valueInDialect(path, u"G_BIG"_s, 1), u"1705032704"_s);

        Window window(
            description(path, {}, {{u"G_BIG"_s, u"Большой"_s}, {u"G_SMALL"_s, u"Малый"_s}}, 1));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(rows(page), (QStringList{u"Большой=6000000000"_s, u"Малый=12"_s}));
        QVERIFY(window.boxes.boxes().isEmpty());
        page.lvwItems->setCurrentItem(page.lvwItems->topLevelItem(0));
        QCOMPARE(page.sedValue->value(), qint64(6000000000));

        changeValue(page, 0, 7000000001);
        changeValue(page, 1, -5);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(valueInDialect(path, u"G_BIG"_s, 3), u"7000000001"_s);
        QCOMPARE(valueInDialect(path, u"G_SMALL"_s, 3), u"-5"_s);
        QVERIFY(!DBData->IBDatabase->Connected());
        QCOMPARE(rows(page), (QStringList{u"Большой=7000000001"_s, u"Малый=-5"_s}));
    }

    // G_CASE and "g_case" in a database of dialect 1 (made in dialect 3,
    // then switched): the page reads both, and sets G_CASE; "g_case" cannot
    // be named where the database takes a generator's name only bare, and
    // is refused with that reason before anything is sent, G_CASE untouched.
    void lowerCaseNameInADialectOneDatabase()
    {
        const QString path = DbOps::makeDatabase(u"generators-case1"_s,
                                                 u"create generator G_CASE;\n"
                                                 "create generator \"g_case\";\n"
                                                 "commit;\n"
                                                 "set generator G_CASE to 100;\n"
                                                 "set generator \"g_case\" to 5000;\n"_s);
        QCOMPARE(DbOps::setDialect(path, 1), 0);
        const auto both = [&path] {
            return QStringList{valueInDialect(path, u"G_CASE"_s, 3),
                               valueInDialect(path, u"\"g_case\""_s, 3)};
        };
        QCOMPARE(both(), (QStringList{u"100"_s, u"5000"_s}));
        Window window(
            description(path, {}, {{u"G_CASE"_s, u"Верхний"_s}, {u"g_case"_s, u"Нижний"_s}}));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(rows(page), (QStringList{u"Верхний=100"_s, u"Нижний=5000"_s}));

        changeValue(page, 1, 5001);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts().size(), 1);
        QCOMPARE(window.texts().constFirst(),
                 WithReason(Msg(46), u"Генератор \"Нижний\" (g_case) нельзя изменить в базе данных "
                                     "1-го диалекта: его имя записывается только в кавычках, а "
                                     "такая база данных не принимает имя в кавычках в команде, "
                                     "меняющей генератор."_s));
        QCOMPARE(both(), (QStringList{u"100"_s, u"5000"_s}));

        window.boxes.clear();
        changeValue(page, 0, 101);
        changeValue(page, 1, 5000);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(both(), (QStringList{u"101"_s, u"5000"_s}));
    }

    // Two generators with one description: each row sets its own.
    void sharedDescription()
    {
        Window window(
            description(m_path, {}, {{u"G_ONE"_s, u"Общий"_s}, {u"G_OTHER"_s, u"Общий"_s}}));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(rows(page), (QStringList{u"Общий=5"_s, u"Общий=11"_s}));
        changeValue(page, 1, 70);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(values(m_path),
                 (QStringList{u"G_ONE: 5"_s, u"low_g: 7"_s, u"G_NEG: -3"_s, u"G_OTHER: 70"_s}));
        changeValue(page, 0, 60);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(values(m_path),
                 (QStringList{u"G_ONE: 60"_s, u"low_g: 7"_s, u"G_NEG: -3"_s, u"G_OTHER: 70"_s}));
    }

    // One bad row, refused before it is sent or by the server, sets none of
    // the rows before it either.
    void badRowSetsNone_data()
    {
        QTest::addColumn<QString>("badValue");
        QTest::addColumn<bool>("dropGenerator");
        QTest::addColumn<QString>("reason"); // what the box says below message 46
        QTest::newRow("value is no number")
            << u"12abc"_s << false
            << u"Значение \"12abc\" генератора \"Строчный\" не является целым числом от "
               "-9223372036854775808 до 9223372036854775807."_s;
        QTest::newRow("value with a second statement")
            << u"1; delete from X"_s << false
            << u"Значение \"1; delete from X\" генератора \"Строчный\" не является целым числом"_s;
        QTest::newRow("generator gone from the database")
            << u"8"_s << true
            << u"Генератор \"Строчный\" (low_g):\nТакого генератора в базе данных нет.\n"
               "Ответ сервера: "_s;
    }

    void badRowSetsNone()
    {
        QFETCH(QString, badValue);
        QFETCH(bool, dropGenerator);
        QFETCH(QString, reason);
        Window window(description(m_path, {}, generators));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        changeValue(page, 0, 50);
        changeValue(page, 1, 100);
        page.lvwItems->topLevelItem(2)->setText(1, badValue);
        if (dropGenerator)
            QCOMPARE(TestServer::runIsql(m_path, u"drop sequence \"low_g\";\n"_s), 0);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts().size(), 1);
        const QString text = window.texts().first();
        QVERIFY2(text.startsWith(Msg(46) + u'\n' + reason), qPrintable(text));
        QCOMPARE(window.boxes.boxes().at(0).flags, 0x10u);
        QCOMPARE(value(m_path, u"G_NEG"_s), u"-3"_s);
        QCOMPARE(value(m_path, u"G_ONE"_s), u"5"_s);
        QVERIFY(!DBData->IBDatabase->Connected());
        QVERIFY(!form.CurrentAction());
        QVERIFY(form.Idle());
        QVERIFY(!Window::log().isEmpty());
    }

    // Nothing configured exists in the database: nothing to list, nothing sent.
    void emptyList()
    {
        Window window(description(m_path, {}, {{u"G_MISSING"_s, u"Пропавший"_s}}));
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(page.lvwItems->topLevelItemCount(), 0);
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{Msg(47)});
        QCOMPARE(value(m_path, u"G_ONE"_s), u"5"_s);
    }

    // A stored password that does not decode: a refused connection, and
    // the box says why.
    void undecodablePassword()
    {
        TDBInfo info = description(m_path, {}, generators);
        info.Password = u"#zz"_s;
        Window window(info);
        window.form->actGenerators->trigger();
        QCOMPARE(window.form->generatorsSetForm()->lvwItems->topLevelItemCount(), 0);
        QCOMPARE(window.texts().size(), 1);
        QCOMPARE(window.texts().first(),
                 Msg(20) + u"\nПароль в файле настроек поврежден: \"zz\" не является "
                           "шестнадцатеричным числом"_s);
    }

    // A refused connection: the page lists nothing, OK reports the
    // connection and marks the database unavailable.
    void refusedConnection()
    {
        const int port = TestServer::closedPort();
        QVERIFY(port > 0);
        TDBInfo info = description(m_path, {}, generators);
        info.Server = u"127.0.0.1/%1"_s.arg(port);
        Window window(info);
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(page.lvwItems->topLevelItemCount(), 0);
        // The reason stands in the box: in Russian, then the library's text.
        const QString refused = Msg(20) + u"\nНет связи с сервером.\nОтвет сервера: "_s;
        QCOMPARE(window.texts().size(), 1);
        QVERIFY2(window.texts().first().startsWith(refused), qPrintable(window.texts().first()));
        window.boxes.clear();
        QTest::mouseClick(page.btnOK, Qt::LeftButton);
        QCOMPARE(window.texts().size(), 1);
        QVERIFY2(window.texts().first().startsWith(refused), qPrintable(window.texts().first()));
        QCOMPARE(form.GetDBStatus(form.CurrentDBInfo()), dbsUnavailable);
        QVERIFY(form.Idle());
        QVERIFY(!form.CurrentAction());
    }
};

QTEST_MAIN(TestSetGenerators)
#include "tst_setgenerators.moc"
