// The accounts page without a server: its editor, the protection of the
// server administrator, the locking of its buttons while the user types, and
// the copy of the predefined accounts.
#include "mainformtest.h"

#include "pages/accountsform.h"
#include "common/messages.h"
#include "platform/messagebox.h"
#include "settings/accountseditorform.h"
#include "settings/actionlist.h"
#include "settings/namelistwidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QStringList history(const TAccountsEditorForm &editor, const QString &name)
{
    QStringList names;
    editor.GetAccountHistory(name, &names);
    return names;
}

void select(TAccountsEditorForm &editor, const QString &name)
{
    editor.lvwAccounts->clearSelection();
    QListWidgetItem *row = editor.lvwAccounts->FindRow(name, Qt::CaseSensitive);
    QVERIFY(row);
    row->setSelected(true);
}

// Types a name and a confirmed password into the editor's fields.
void type(TAccountsEditorForm &editor, const QString &name, const QString &password)
{
    if (editor.edAccountName->isEnabled())
        editor.edAccountName->setText(name);
    editor.edAccountPassword->setText(password);
    editor.edAccountPassConfirm->setText(password);
}

// Which of Cancel, Add defaults, Apply and Refresh are usable.
QList<bool> pageActions(const TAccountsForm &page)
{
    return {page.actCancel->isEnabled(), page.actAddDefaults->isEnabled(),
            page.actApply->isEnabled(), page.actRefresh->isEnabled()};
}

} // namespace

class TestAccountsForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void components()
    {
        TAccountsForm page;
        QCOMPARE(page.objectName(), u"AccountsForm"_s);
        for (const QString &name : {u"lbHeader"_s, u"pnlDock"_s, u"btnAdd"_s, u"btnRefresh"_s,
                                    u"btnCancel"_s, u"btnApply"_s})
            QVERIFY2(page.findChild<QWidget *>(name), qPrintable(name));
        TAccountsEditorForm *editor = page.Editor();
        QVERIFY(editor);
        QVERIFY(page.pnlDock->isAncestorOf(editor));
        QCOMPARE(editor->windowTitle(), u"Редактор учетных записей пользователей"_s);
        QVERIFY(editor->FHidePasswordMark);
        QCOMPARE(page.EditorActions(), editor->aclAccountsEditor->Actions());
        QCOMPARE(page.btnAdd->text(), u"Добавить стандартные"_s);
        QCOMPARE(page.btnRefresh->text(), u"Обновить"_s);
        QCOMPARE(page.btnCancel->text(), u"Отменить"_s);
        QCOMPARE(page.actApply->toolTip(), u"Сохранить изменения на сервере базы данных"_s);
        QCOMPARE(page.actAddDefaults->toolTip(),
                 u"Добавить ранее сконфигурированные учетные записи"_s);
        QCOMPARE(pageActions(page), (QList<bool>{true, true, true, true}));

        TCustomHMessageForm &protocol = page;
        protocol.SetOKCaption(u"Применить"_s);
        protocol.SetHeader(Msg(111));
        QCOMPARE(page.btnApply->text(), u"Применить"_s);
        QCOMPARE(protocol.GetOKCaption(), u"Применить"_s);
        QCOMPARE(page.lbHeader->text(), Msg(111));
        QCOMPARE(protocol.GetHeader(), Msg(111));
    }

    // "SYSDBA" cannot be deleted: a beep, and nothing is recorded. Another
    // account's deletion is recorded.
    void administratorIsNotDeleted()
    {
        Platform::MessageBoxRecorder boxes;
        TAccountsForm page;
        TAccountsEditorForm &editor = *page.Editor();
        editor.AddAccountName(u"SYSDBA"_s);
        editor.AddAccountName(u"IVAN"_s);

        select(editor, u"SYSDBA"_s);
        editor.DelSelAccounts();
        QCOMPARE(boxes.beeps(), 1);
        QVERIFY(editor.AccountExists(u"SYSDBA"_s));
        QVERIFY(page.DeletedNames().isEmpty());

        select(editor, u"IVAN"_s);
        editor.DelSelAccounts();
        QCOMPARE(boxes.beeps(), 1);
        QVERIFY(!editor.AccountExists(u"IVAN"_s));
        QCOMPARE(page.DeletedNames(), QStringList{u"IVAN"_s});
        QVERIFY(boxes.boxes().isEmpty());
    }

    // "SYSDBA" cannot be added; the comparison is exact, so "sysdba" can.
    void administratorIsNotAdded()
    {
        Platform::MessageBoxRecorder boxes;
        TAccountsForm page;
        TAccountsEditorForm &editor = *page.Editor();
        type(editor, u"SYSDBA"_s, u"secret"_s);
        editor.AddAccount();
        QCOMPARE(boxes.beeps(), 1);
        QVERIFY(!editor.AccountExists(u"SYSDBA"_s));

        editor.CancelEditAccount();
        type(editor, u"sysdba"_s, u"secret"_s);
        editor.AddAccount();
        QCOMPARE(boxes.beeps(), 1);
        QVERIFY(editor.AccountExists(u"sysdba"_s));
        QVERIFY(boxes.boxes().isEmpty());
    }

    // Changing "SYSDBA" (its password or its name) asks first; No refuses
    // with a beep and records nothing.
    void administratorChangeAsks_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("answer");
        QTest::newRow("password, No") << u"SYSDBA"_s << int(Platform::IdNo);
        QTest::newRow("password, Yes") << u"SYSDBA"_s << int(Platform::IdYes);
        QTest::newRow("rename, No") << u"ADMIN2"_s << int(Platform::IdNo);
        QTest::newRow("rename, Yes") << u"ADMIN2"_s << int(Platform::IdYes);
    }

    void administratorChangeAsks()
    {
        QFETCH(QString, newName);
        QFETCH(int, answer);
        Platform::MessageBoxRecorder boxes;
        boxes.addAnswer(answer);
        TAccountsForm page;
        TAccountsEditorForm &editor = *page.Editor();
        editor.AddAccountName(u"SYSDBA"_s);
        select(editor, u"SYSDBA"_s);
        type(editor, newName, u"new secret"_s);
        editor.ChangeAccount();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, Msg(89));
        QCOMPARE(boxes.boxes().at(0).flags, 0x34u);
        QCOMPARE(boxes.boxes().at(0).caption, u"Торналин"_s);
        const bool allowed = answer == Platform::IdYes;
        QCOMPARE(boxes.beeps(), allowed ? 0 : 1);
        QCOMPARE(history(editor, newName), allowed ? QStringList{u"SYSDBA"_s} : QStringList());
        QCOMPARE(editor.AccountExists(u"SYSDBA"_s), !allowed || newName == u"SYSDBA"_s);
    }

    // The four buttons lock while the user types into the editor.
    void lockedWhileTyping()
    {
        TAccountsForm page;
        TAccountsEditorForm &editor = *page.Editor();
        editor.AddAccountName(u"IVAN"_s);
        select(editor, u"IVAN"_s);
        editor.edAccountPassword->setText(u"x"_s);
        QCOMPARE(pageActions(page), (QList<bool>{false, false, false, false}));
        QVERIFY(!page.btnApply->isEnabled());
        editor.CancelEditAccount();
        // "Добавить стандартные" also needs predefined accounts.
        QCOMPARE(pageActions(page), (QList<bool>{true, false, true, true}));
        QVERIFY(page.btnApply->isEnabled());
    }

    // "Добавить стандартные" copies the predefined accounts: a name the
    // editor has is replaced (and recorded), another is added; no question.
    // A predefined name means the account the server makes of it unquoted,
    // never one that differs from that in letter case.
    void addDefaults()
    {
        MainFormTest::Settings settings;
        TConfigData config;
        config.SaveOnExit = false;
        QVERIFY(config.SetAccount(u"ivan"_s, u"ivan pw"_s));
        QVERIFY(config.SetAccount(u"PETR"_s, u"#petr"_s));
        QVERIFY(config.SetAccount(u"olga"_s, u"olga pw"_s));
        Platform::MessageBoxRecorder boxes;
        TAccountsForm page;
        TAccountsEditorForm &editor = *page.Editor();
        editor.AddAccountName(u"IVAN"_s);
        editor.AddAccountName(u"SYSDBA"_s);
        editor.AddAccountName(u"olga"_s); // created quoted through SQL
        page.actCancel->setEnabled(false);
        page.actApply->setEnabled(false);

        QTest::mouseClick(page.btnAdd, Qt::LeftButton);
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(boxes.beeps(), 0);
        QCOMPARE(editor.AccountCount(), 5);
        QCOMPARE(editor.GetAccountName(0), u"IVAN"_s);
        QCOMPARE(history(editor, u"ivan"_s), QStringList{u"IVAN"_s});
        QVERIFY(history(editor, u"olga"_s).isEmpty());
        QCOMPARE(editor.GetAccountPassword(u"olga"_s), editor.FPasswordMark);
        QCOMPARE(editor.GetAccountPassword(u"OLGA"_s), u"olga pw"_s);
        QCOMPARE(editor.GetAccountPassword(u"ivan"_s), u"ivan pw"_s);
        QVERIFY(history(editor, u"PETR"_s).isEmpty());
        QCOMPARE(editor.GetAccountPassword(u"PETR"_s), u"#petr"_s);
        QVERIFY(page.actCancel->isEnabled());
        QVERIFY(page.actApply->isEnabled());
    }

    // Without a current database nothing reaches a server and every step
    // counts nothing.
    void stepsWithoutDatabase()
    {
        TAccountsForm page;
        TAccountsEditorForm &editor = *page.Editor();
        editor.AddAccountEntry(u"NEW"_s, u"pw"_s);
        const QStringList names{u"OLD"_s};
        QCOMPARE(page.DeleteAccounts(&names), 0);
        QCOMPARE(page.DeleteAccounts(nullptr), 0);
        QCOMPARE(page.AddAccounts(), 0);
        QCOMPARE(page.ModifyAccounts(), 0);
        page.RefreshAccounts();
        QCOMPARE(editor.AccountCount(), 1); // no server read, no change
    }

    // "Добавить стандартные" is off while no account is predefined, and on
    // as soon as one is.
    void addDefaultsNeedsPredefinedAccounts()
    {
        MainFormTest::Settings settings;
        settings.write(true, {MainFormTest::database(u"Main"_s, u"/data/main.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        MainFormTest::Window form;
        form.FormCreate();
        TAccountsForm *page = form.accountsForm();
        QVERIFY(page);
        QCOMPARE(page->GetOKCaption(), u"Применить"_s);
        QVERIFY(!page->actAddDefaults->isEnabled());

        ConfigData->SetAccount(u"IVAN"_s, u"pw"_s);
        form.UpdateActions();
        QVERIFY(page->actAddDefaults->isEnabled());
        // Not while the user types.
        page->Editor()->AddAccountName(u"PETR"_s);
        select(*page->Editor(), u"PETR"_s);
        page->Editor()->edAccountPassword->setText(u"x"_s);
        form.UpdateActions();
        QVERIFY(!page->actAddDefaults->isEnabled());
        page->Editor()->CancelEditAccount();
        QVERIFY(page->actAddDefaults->isEnabled());
        ConfigData->Accounts.clear();
        form.UpdateActions();
        QVERIFY(!page->actAddDefaults->isEnabled());
    }
};

QTEST_MAIN(TestAccountsForm)
#include "tst_accountsform.moc"
