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
#include <QFile>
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

// A name as SQL writes it: quoted, so that small letters stay.
QString quoted(const QString &name)
{
    return u'"' + name + u'"';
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
    QListWidgetItem *row = editor.lvwAccounts->FindRow(name, Qt::CaseSensitive);
    if (!row)
        row = editor.lvwAccounts->FindRow(name, Qt::CaseInsensitive);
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
        // The settings file says so, long before the program ends: a crash
        // now loses nothing. (The password is the one it had, in another
        // stored form, so the file needs no writing; the unattended run's
        // test changes it on a server of its own.)
        TSettingsModel saved;
        QCOMPARE(LoadFromXML(saved, TConfigData::defaultFileName()), SettingsLoad::Loaded);
        QCOMPARE(saved.Databases.size(), std::size_t(1));
        QCOMPARE(saved.Databases.front().GetPassword(), TestServer::info().password);
    }

    // Another administrator drops an account after the page listed it and
    // before the changes made to it are applied: the page says so, and the
    // account stays dropped, under its old name and under a new one.
    void changeOfADroppedAccount_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("new password") << false;
        QTest::newRow("new name") << true;
    }

    void changeOfADroppedAccount()
    {
        QFETCH(bool, rename);
        const QString name = account(u"GONE"_s);
        const QString newName = account(u"GONE_NEW"_s);
        createUser(m_path, name, u"gone1"_s);
        Window window(description(m_path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, name);
        type(editor, rename ? newName : name, u"gone2"_s);
        editor.ChangeAccount();
        dropUser(m_path, name); // someone else, meanwhile
        QVERIFY(!userExists(m_path, name));
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        const QStringList texts = window.texts();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(window.boxes.boxes().at(0).flags, 0x30u);
        QVERIFY2(texts.at(0).contains(u"Учетной записи \"%1\" на сервере больше нет"_s.arg(name)),
                 qPrintable(texts.at(0)));
        QCOMPARE(texts.at(1), FormatMsg(103, 0, 0, 0));
        QVERIFY(!userExists(m_path, name));
        QVERIFY(!userExists(m_path, newName));
        QVERIFY(!editor.AccountExists(name));
        QVERIFY(!editor.AccountExists(newName));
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

    // Two accounts whose names differ in letter case alone (the second
    // created quoted through SQL): a new password and a deletion of either
    // one touch exactly that one.
    void namesDifferingInCase_data()
    {
        QTest::addColumn<bool>("lowerTarget");
        QTest::newRow("the upper-case one") << false;
        QTest::newRow("the one in small letters") << true;
    }

    void namesDifferingInCase()
    {
        QFETCH(bool, lowerTarget);
        const QString upper = account(u"CASE"_s);
        const QString lower = upper.toLower();
        createUser(m_path, upper, u"upper1"_s);
        createUser(m_path, quoted(lower), u"lower1"_s);
        const QString target = lowerTarget ? lower : upper;
        const QString other = lowerTarget ? upper : lower;
        const QString otherPassword = lowerTarget ? u"upper1"_s : u"lower1"_s;
        // isql upper-cases a user name unless it is quoted.
        const auto login = [](const QString &name) { return quoted(name); };

        Window window(description(m_path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        QStringList names;
        editor.GetAccountNames(&names);
        QVERIFY(names.contains(upper));
        QVERIFY(names.contains(lower));

        select(editor, target);
        QCOMPARE(editor.lvwAccounts->FirstSelected()->text(), target);
        type(editor, target, u"changed2"_s);
        editor.ChangeAccount();
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 0, 1, 0)});
        QVERIFY(canLogin(m_path, login(target), u"changed2"_s));
        QVERIFY(canLogin(m_path, login(other), otherPassword));

        window.boxes.clear();
        select(editor, target);
        QCOMPARE(editor.lvwAccounts->FirstSelected()->text(), target);
        editor.DelSelAccounts();
        QCOMPARE(page.DeletedNames(), QStringList{target});
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 0, 0, 1)});
        QVERIFY(!userExists(m_path, target));
        QVERIFY(userExists(m_path, other));
        QVERIFY(canLogin(m_path, login(other), otherPassword));
        dropUser(m_path, quoted(other));
    }

    // An account in small letters is reached through SQL on the database of
    // the description, where its name must go quoted: a database of dialect
    // 1 takes no quoted name there, and the change is refused with that
    // reason. Neither that account nor the upper-case one of the same
    // letters changes.
    void smallLettersThroughADialectOneDatabase()
    {
        const QString path = DbOps::makeDatabase(u"accounts1"_s);
        QCOMPARE(DbOps::setDialect(path, 1), 0);
        const QString upper = account(u"DIALECT"_s);
        const QString lower = upper.toLower();
        createUser(m_path, upper, u"upper1"_s);
        createUser(m_path, quoted(lower), u"lower1"_s);

        Window window(description(path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, lower);
        QCOMPARE(editor.lvwAccounts->FirstSelected()->text(), lower);
        type(editor, lower, u"changed3"_s);
        editor.ChangeAccount();
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        const QString texts = window.texts().join(u'\n');
        QVERIFY2(texts.contains(u"Учетная запись \"%1\" доступна только через базу данных "
                                "3-го диалекта"_s.arg(lower)),
                 qPrintable(texts));
        QVERIFY(canLogin(m_path, quoted(lower), u"lower1"_s));
        QVERIFY(!canLogin(m_path, quoted(lower), u"changed3"_s));
        QVERIFY(canLogin(m_path, quoted(upper), u"upper1"_s));
        dropUser(m_path, quoted(lower));
        dropUser(m_path, upper);
    }

    // "Отменить" drops the deletions made in the editor, also when the list
    // cannot be read again: a later apply deletes nothing.
    void cancelDropsDeletions()
    {
        const QString name = account(u"KEPT"_s);
        createUser(m_path, name, u"kept1"_s);
        Window window(description(m_path));
        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, name);
        editor.DelSelAccounts();
        QCOMPARE(page.DeletedNames(), QStringList{name});
        QVERIFY(page.btnCancel->isEnabled());

        // The server goes out of reach while the user cancels.
        TDBInfo *current = window.form->CurrentDBInfo();
        const QString server = current->Server;
        const int port = TestServer::closedPort();
        QVERIFY(port > 0);
        current->Server = u"127.0.0.1/%1"_s.arg(port);
        QTest::mouseClick(page.btnCancel, Qt::LeftButton);
        QVERIFY(!window.texts().isEmpty()); // the listing says it failed
        QVERIFY(page.DeletedNames().isEmpty());

        current->Server = server;
        window.boxes.clear();
        page.actApply->setEnabled(true);
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), QStringList{FormatMsg(103, 0, 0, 0)});
        QVERIFY(canLogin(m_path, name, u"kept1"_s));
        dropUser(m_path, name);
    }

    // A new administrator password reaches every description of the same
    // server that logged in with the old one, whatever its protocol text
    // says (each one reaches the server the same way here), and no other.
    void administratorPasswordReachesTheServersDescriptions()
    {
        const QString password = TestServer::info().password;
        TDBInfo info = description(m_path);
        info.Password = password; // plain until the page stores it
        TDBInfo sameServer = info;
        sameServer.Description = u"Та же база, другое описание"_s;
        TDBInfo otherPassword = info;
        otherPassword.Description = u"Тот же сервер, другой пароль"_s;
        otherPassword.Password = u"something else"_s;
        TDBInfo otherServer = info;
        otherServer.Description = u"Другой сервер"_s;
        otherServer.Server = u"127.0.0.1/%1"_s.arg(TestServer::info().port + 1);
        TDBInfo otherProtocol = info;
        otherProtocol.Description = u"Другой протокол"_s;
        otherProtocol.Protocol = u"SPX"_s;
        Window window(info, {sameServer, otherPassword, otherServer, otherProtocol});
        QCOMPARE(ConfigData->Databases.size(), size_t(5));

        window.form->actAddAccounts->trigger();
        TAccountsForm &page = *window.form->accountsForm();
        TAccountsEditorForm &editor = *page.Editor();
        select(editor, u"SYSDBA"_s);
        window.boxes.addAnswer(Platform::IdYes);
        // The server keeps its password, so that tests beside this one keep
        // logging in; the stored forms show which descriptions took it.
        type(editor, u"SYSDBA"_s, password);
        editor.ChangeAccount();
        QTest::mouseClick(page.btnApply, Qt::LeftButton);
        QCOMPARE(window.texts(), (QStringList{Msg(89), FormatMsg(103, 0, 1, 0)}));

        const auto stored = [](const QString &description) {
            for (const TDBInfo &candidate : ConfigData->Databases) {
                if (candidate.Description == description)
                    return candidate.Password;
            }
            return QString();
        };
        QVERIFY(stored(info.Description).startsWith(u'#'));
        QVERIFY(stored(sameServer.Description).startsWith(u'#'));
        for (const TDBInfo &candidate : ConfigData->Databases) {
            if (candidate.Description == sameServer.Description)
                QCOMPARE(candidate.GetPassword(), password);
        }
        QCOMPARE(stored(otherPassword.Description), u"something else"_s);
        QCOMPARE(stored(otherServer.Description), password);
        for (const TDBInfo &candidate : ConfigData->Databases) {
            if (candidate.Description == otherProtocol.Description) {
                QVERIFY(candidate.Password.startsWith(u'#'));
                QCOMPARE(candidate.GetPassword(), password);
            }
        }
    }

    // A stored password that does not decode lists nothing, and the box
    // says why.
    void undecodablePassword()
    {
        TDBInfo info = description(m_path);
        info.Password = u"#zz"_s;
        Window window(info);
        window.form->actAddAccounts->trigger();
        QCOMPARE(window.form->accountsForm()->Editor()->AccountCount(), 0);
        QCOMPARE(window.texts().size(), 1);
        QCOMPARE(window.texts().first(),
                 Msg(91) + u"\nПароль в файле настроек поврежден: \"zz\" не является "
                           "шестнадцатеричным числом"_s);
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
        // The refusal says why, in Russian, with the server's own text.
        QCOMPARE(window.texts().size(), 2);
        QVERIFY2(window.texts().first().startsWith(
                     Msg(75) + u"\nУчетная запись с таким именем на сервере уже есть.\n"
                               "Ответ сервера: "_s),
                 qPrintable(window.texts().first()));
        QCOMPARE(window.texts().last(), FormatMsg(103, 0, 0, 0));
        QVERIFY(canLogin(m_path, from, u"from1"_s));
        QVERIFY(canLogin(m_path, taken, u"taken1"_s));
        dropUser(m_path, from);
        dropUser(m_path, taken);
    }
};

QTEST_MAIN(TestAccountsPage)
#include "tst_accountspage.moc"
