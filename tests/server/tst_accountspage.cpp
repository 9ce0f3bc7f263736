// The accounts page against the fixture's server: changes made in its
// editor reach the server on apply (additions, renames, new passwords,
// deletions), and the server administrator is protected.
#include "dbopsutil.h"
#include "mainformdb.h"

#include "pages/accountsform.h"
#include "common/messages.h"
#include "settings/accountseditorform.h"
#include "settings/namelistwidget.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormDb;

namespace {

// Account names of this process, so that tests running beside it never meet
// them.
QString account(const QString &stem)
{
    return u"TP%1_%2"_s.arg(QCoreApplication::applicationPid() % 100000).arg(stem);
}

bool userExists(const QString &path, const QString &name)
{
    return DbOps::queryValue(path, u"select count(*) from sec$users where sec$user_name = '"_s +
                                       name + u'\'') == u"1"_s;
}

void createUser(const QString &path, const QString &name, const QString &password)
{
    QString output;
    QCOMPARE(TestServer::runIsql(
                 path, u"create user %1 password '%2';\ncommit;\n"_s.arg(name, password), &output),
             0);
}

void dropUser(const QString &path, const QString &name)
{
    TestServer::runIsql(path, u"drop user %1;\ncommit;\n"_s.arg(name));
}

// Whether `name` may attach to the database with `password`.
bool canLogin(const QString &path, const QString &name, const QString &password)
{
    QString output;
    const int code = TestServer::runTool(
        u"isql-fb"_s,
        {u"-q"_s, u"-user"_s, name, u"-password"_s, password, TestServer::connectionString(path)},
        &output, "select 'logged' || 'in' from rdb$database;\n");
    return code == 0 && output.contains(u"loggedin"_s);
}

void select(TAccountsEditorForm &editor, const QString &name)
{
    editor.lvwAccounts->clearSelection();
    QListWidgetItem *row = editor.lvwAccounts->FindRow(name, Qt::CaseInsensitive);
    QVERIFY2(row, qPrintable(name));
    row->setSelected(true);
}

void type(TAccountsEditorForm &editor, const QString &name, const QString &password)
{
    editor.edAccountName->setText(name);
    editor.edAccountPassword->setText(password);
    editor.edAccountPassConfirm->setText(password);
}

} // namespace

class TestAccountsPage : public QObject
{
    Q_OBJECT

private:
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        m_path = DbOps::makeDatabase(u"accounts"_s);
        QVERIFY(DbOps::databaseAnswers(m_path));
    }

    // Add, rename, new password and delete in one apply; "SYSDBA" refuses
    // its deletion.
    void applyChanges()
    {
        const QString added = account(u"ADDED"_s);
        const QString oldName = account(u"OLD"_s);
        const QString newName = account(u"NEW"_s);
        const QString changed = account(u"CHANGED"_s);
        const QString deleted = account(u"DELETED"_s);
        createUser(m_path, oldName, u"old1"_s);
        createUser(m_path, changed, u"changed1"_s);
        createUser(m_path, deleted, u"deleted1"_s);

        Window window(description(m_path));
        TMainForm &form = *window.form;
        form.actAddAccounts->trigger();
        TAccountsForm &page = *form.accountsForm();
        QVERIFY(page.isVisible());
        QCOMPARE(form.CurrentPage(), &page);
        QCOMPARE(page.GetHeader(), Msg(111));
        QCOMPARE(form.PageActions(), page.EditorActions());
        TAccountsEditorForm &editor = *page.Editor();
        for (const QString &name : {u"SYSDBA"_s, oldName, changed, deleted})
            QVERIFY2(editor.AccountExists(name), qPrintable(name));
        QVERIFY(!page.actApply->isEnabled());
        QVERIFY(!page.actCancel->isEnabled());

        type(editor, added, u"added1"_s);
        editor.AddAccount();
        select(editor, oldName);
        type(editor, newName, u"new2"_s);
        editor.ChangeAccount();
        select(editor, changed);
        type(editor, changed, u"changed2"_s);
        editor.ChangeAccount();
        select(editor, deleted);
        editor.DelSelAccounts();
        select(editor, u"SYSDBA"_s);
        editor.DelSelAccounts();
        QCOMPARE(window.boxes.beeps(), 1);
        QVERIFY(window.boxes.boxes().isEmpty());

        QVERIFY(page.btnApply->isEnabled());
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 1, 2, 1)});
        QCOMPARE(window.boxes.boxes().at(0).flags, 0x40u);
        QCOMPARE(window.boxes.boxes().at(0).caption, u"Торналин"_s);

        QVERIFY(canLogin(m_path, added, u"added1"_s));
        QVERIFY(canLogin(m_path, newName, u"new2"_s));
        QVERIFY(!userExists(m_path, oldName));
        QVERIFY(canLogin(m_path, changed, u"changed2"_s));
        QVERIFY(!canLogin(m_path, changed, u"changed1"_s));
        QVERIFY(!userExists(m_path, deleted));
        QVERIFY(userExists(m_path, u"SYSDBA"_s));

        // The editor shows the server again, with nothing pending.
        QVERIFY(editor.AccountExists(newName));
        QVERIFY(!editor.AccountExists(oldName));
        QVERIFY(!editor.AccountExists(deleted));
        QVERIFY(page.DeletedNames().isEmpty());
        QStringList history;
        editor.GetAccountHistory(newName, &history);
        QVERIFY(history.isEmpty());
        QVERIFY(!page.actApply->isEnabled());
        QVERIFY(form.Idle());

        // An apply without changes writes nothing.
        window.boxes.clear();
        page.actApply->setEnabled(true);
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 0, 0, 0)});
        QVERIFY(canLogin(m_path, newName, u"new2"_s));

        for (const QString &name : {added, newName, changed})
            dropUser(m_path, name);
    }

    // Deleted and added again under the same name before apply: deleted
    // first, then added with the new password.
    void deletedAndAddedAgain()
    {
        const QString name = account(u"AGAIN"_s);
        createUser(m_path, name, u"first"_s);
        Window window(description(m_path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, name);
        editor.DelSelAccounts();
        type(editor, name, u"second"_s);
        editor.AddAccount();
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 1, 0, 1)});
        QVERIFY(canLogin(m_path, name, u"second"_s));
        dropUser(m_path, name);
    }

    // The predefined accounts: one the server lacks is added, one it has
    // gets the configured password; no question is asked.
    void addDefaults()
    {
        const QString missing = account(u"DEFAULT"_s);
        const QString present = account(u"PRESENT"_s);
        createUser(m_path, present, u"present1"_s);
        Window window(description(m_path));
        ConfigData->SetAccount(missing, u"default1"_s);
        ConfigData->SetAccount(present.toLower(), u"present2"_s);
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        QVERIFY(page.actAddDefaults->isEnabled());
        QTest::mouseClick(page.btnAdd, Qt::LeftButton);
        QVERIFY(window.boxes.boxes().isEmpty());
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 1, 1, 0)});
        QVERIFY(canLogin(m_path, missing, u"default1"_s));
        QVERIFY(canLogin(m_path, present, u"present2"_s));
        dropUser(m_path, missing);
        dropUser(m_path, present);
    }

    // A new password for "SYSDBA" is asked for once more; after apply the
    // description keeps it (in its stored form). The password set is the one
    // the server has, so that tests beside this one keep logging in.
    void administratorPassword()
    {
        TDBInfo info = description(m_path);
        info.Password = TestServer::info().password; // plain until the page stores it
        Window window(info);
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, u"SYSDBA"_s);
        window.boxes.addAnswer(Platform::IdYes);
        type(editor, u"SYSDBA"_s, TestServer::info().password);
        editor.ChangeAccount();
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), (QStringList{Msg(89), FormatMsg(103, 0, 1, 0)}));
        const TDBInfo *current = window.form->CurrentDBInfo();
        QVERIFY(current->Password.startsWith(u'#'));
        QCOMPARE(current->GetPassword(), TestServer::info().password);
        QVERIFY(canLogin(m_path, u"SYSDBA"_s, TestServer::info().password));
    }

    // Renaming "SYSDBA" makes a new account of the new name and leaves
    // "SYSDBA" as it is.
    void administratorRenamed()
    {
        const QString name = account(u"ADMIN"_s);
        Window window(description(m_path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, u"SYSDBA"_s);
        window.boxes.addAnswer(Platform::IdYes);
        type(editor, name, u"admin1"_s);
        editor.ChangeAccount();
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), (QStringList{Msg(89), FormatMsg(103, 1, 0, 0)}));
        QVERIFY(canLogin(m_path, name, u"admin1"_s));
        QVERIFY(canLogin(m_path, u"SYSDBA"_s, TestServer::info().password));
        dropUser(m_path, name);
    }

    // A rename onto a name the server has already: the addition is refused
    // and the old account is kept.
    void renameOntoTakenName()
    {
        const QString from = account(u"FROM"_s);
        const QString taken = account(u"TAKEN"_s);
        createUser(m_path, from, u"from1"_s);
        Window window(description(m_path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, from);
        type(editor, taken, u"taken2"_s);
        editor.ChangeAccount();
        createUser(m_path, taken, u"taken1"_s); // someone else takes the name meanwhile
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts().last(), FormatMsg(103, 0, 0, 0));
        QVERIFY(canLogin(m_path, from, u"from1"_s));
        QVERIFY(canLogin(m_path, taken, u"taken1"_s));
        dropUser(m_path, from);
        dropUser(m_path, taken);
    }
};

QTEST_MAIN(TestAccountsPage)
#include "tst_accountspage.moc"
