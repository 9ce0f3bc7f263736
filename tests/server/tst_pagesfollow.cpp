// A docked page always stands for the current database: when another one is
// chosen, the page reads it (or goes), also once the page's own operation
// has run or another operation came between. Judged by what the page shows
// and by the databases' values read with isql.
#include "dbopsutil.h"
#include "mainformdb.h"

#include "common/messages.h"
#include "pages/generatorssetform.h"
#include "pages/messageform.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormDb;

namespace {

QString generator(const QString &path)
{
    return DbOps::queryValue(path, u"select gen_id(G_BIG, 0) from rdb$database"_s);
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

const TNameMap generators = {{u"G_BIG"_s, u"Большой"_s}};

TDBInfo other(const QString &path, const QString &text, const TNameMap &map)
{
    TDBInfo info = description(path, {}, map);
    info.Description = text;
    return info;
}

void choose(TMainForm &form, int index)
{
    QAction *item = form.mmDatabases->actions().value(index);
    QVERIFY(item);
    item->trigger();
    QCOMPARE(form.CurrentDBInfo()->Description, item->text());
}

} // namespace

class TestPagesFollow : public QObject
{
    Q_OBJECT

private:
    QString m_first;  // G_BIG at 951, table MARK
    QString m_second; // G_BIG at 5000000000

private Q_SLOTS:
    void init()
    {
        VELMO_REQUIRE_SERVER();
        m_first = DbOps::makeDatabase(u"follow-a"_s, u"create generator G_BIG;\n"
                                                     "create table MARK (N integer);\n"
                                                     "commit;\n"
                                                     "set generator G_BIG to 951;\n"
                                                     "insert into MARK values (1);\n"_s);
        m_second = DbOps::makeDatabase(u"follow-b"_s, u"create generator G_BIG;\n"
                                                      "commit;\n"
                                                      "set generator G_BIG to 5000000000;\n"_s);
        QCOMPARE(generator(m_first), u"951"_s);
        QCOMPARE(generator(m_second), u"5000000000"_s);
    }

    // The generators page after its run: the next database's values, and
    // its next run writes nothing that page did not show.
    void generatorsPageReadsTheNewDatabase()
    {
        Window window(description(m_first, {}, generators),
                      {other(m_second, u"Вторая"_s, generators)});
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        QCOMPARE(rows(page), QStringList{u"Большой=951"_s});
        window.boxes.addAnswer(Platform::IdOk);
        page.lvwItems->topLevelItem(0)->setText(1, u"952"_s);
        page.btnOK->click();
        QCOMPARE(generator(m_first), u"952"_s);
        QCOMPARE(form.CurrentAction(), nullptr);

        choose(form, 1);
        QVERIFY(page.isVisible());
        QCOMPARE(rows(page), QStringList{u"Большой=5000000000"_s});
        page.btnOK->click();
        QCOMPARE(generator(m_second), u"5000000000"_s);
        QCOMPARE(generator(m_first), u"952"_s);
    }

    // A page whose action is off for the new database closes.
    void pageWithoutItsActionCloses()
    {
        Window window(description(m_first, {}, generators), {other(m_second, u"Вторая"_s, {})});
        TMainForm &form = *window.form;
        form.actGenerators->trigger();
        TGeneratorsSetForm &page = *form.generatorsSetForm();
        window.boxes.addAnswer(Platform::IdOk);
        page.btnOK->click();
        QVERIFY(page.isVisible());

        choose(form, 1);
        QVERIFY(!form.actGenerators->isEnabled());
        QVERIFY(!page.isVisible());
        QVERIFY(form.PageActions().isEmpty());
    }

    // The restore page, docked while one table was cleared from the
    // submenu: it names the new database when that is chosen.
    void confirmationPageNamesTheNewDatabase()
    {
        Window window(description(m_first, {{u"MARK"_s, u"Отметки"_s}}),
                      {other(m_second, u"Вторая"_s, {})});
        TMainForm &form = *window.form;
        form.actRestore->trigger();
        TMessageForm &page = *form.messageForm();
        QVERIFY(page.redMessage->toPlainText().contains(m_first));
        QCOMPARE(form.mmClearTable->actions().size(), 1);
        window.boxes.addAnswer(Platform::IdYes);
        form.mmClearTable->actions().at(0)->trigger();
        QCOMPARE(DbOps::queryValue(m_first, u"select count(*) from MARK"_s), u"0"_s);
        QCOMPARE(form.CurrentAction(), nullptr);
        QVERIFY(page.isVisible());

        choose(form, 1);
        QVERIFY(page.isVisible());
        QVERIFY2(page.redMessage->toPlainText().contains(m_second),
                 qPrintable(page.redMessage->toPlainText()));
        QVERIFY(!page.redMessage->toPlainText().contains(m_first));
    }
};

QTEST_MAIN(TestPagesFollow)
#include "tst_pagesfollow.moc"
