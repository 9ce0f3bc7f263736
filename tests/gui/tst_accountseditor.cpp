/*
 * Drives the accounts editor through its fields and actions, with a Host that records every
 * callback the editor raises and answers its add, edit and delete questions. Three helpers read
 * the editor back: rows gives the list widget's captions in display order, lines gives the stored
 * entries as name=password in entry order, and history gives the earlier names recorded for an
 * account. MessageBoxRecorder captures every box the editor shows and supplies the answers queued
 * with addAnswer, so confirmations run without a user. Most tests fill three accounts, then select
 * rows, type into the three fields and trigger an action.
 */
#include "common/messages.h"
#include "config/storabletext.h"
#include "platform/messagebox.h"
#include "settings/accountseditorform.h"
#include "settings/actionlist.h"
#include "settings/namelistwidget.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// What the editor tells its host, and how the host answers.
struct Host
{
    // One entry per question, prefixed by its kind, so a test can check which accounts were asked
    // about and in what order.
    QStringList asked; // "add:NAME", "edit:NAME", "delete:NAME"
    // Every edit state the editor reports, in order; the tests expect 1 after typing starts an
    // edit, then 0 when a successful add ends it, and 2 then 0 around a delete that ran.
    QList<quint8> editStates;
    int stateChanges = 0;
    bool allowAdd = true;
    bool allowEdit = true;
    // Names whose deletion the host refuses; every other delete is allowed.
    QStringList refuseDelete;

    void attach(TAccountsEditorForm &editor)
    {
        // Each handler writes its answer into the allow reference the editor passes in, and that
        // is how the host vetoes the operation.
        editor.OnAccountAddition = [this](QObject *, QString &name, bool &allow) {
            asked.append(u"add:"_s + name);
            allow = allowAdd;
        };
        editor.OnAccountEditing = [this](QObject *, QString &name, bool &allow) {
            asked.append(u"edit:"_s + name);
            allow = allowEdit;
        };
        editor.OnAccountDeleting = [this](QObject *, QString &name, bool &allow) {
            asked.append(u"delete:"_s + name);
            allow = !refuseDelete.contains(name);
        };
        editor.OnStateChange = [this](QObject *) { ++stateChanges; };
        editor.OnEditStateChange = [this](QObject *, quint8 state) { editStates.append(state); };
    }
};

// Captions in list order. addTrimsAndAsksTheHost shows they come out sorted without regard to
// case, unlike the entry order that lines returns.
QStringList rows(const TAccountsEditorForm &editor)
{
    QStringList captions;
    for (int i = 0; i < editor.lvwAccounts->count(); ++i)
        captions.append(editor.lvwAccounts->item(i)->text());
    return captions;
}

// Walks the entries by index and looks up each password by name, so the order is that of the
// stored entries, not of the rows.
QStringList lines(const TAccountsEditorForm &editor)
{
    QStringList result;
    for (int i = 0; i < editor.AccountCount(); ++i) {
        const QString name = editor.GetAccountName(i);
        result.append(name + u'=' + editor.GetAccountPassword(name));
    }
    return result;
}

QStringList history(const TAccountsEditorForm &editor, const QString &name)
{
    // Seeded with a placeholder, so an empty result proves that GetAccountHistory replaces what
    // its target held.
    QStringList earlier{u"stale"_s};
    editor.GetAccountHistory(name, &earlier);
    return earlier;
}

void selectRows(TAccountsEditorForm &editor, const QStringList &names)
{
    editor.lvwAccounts->clearSelection();
    for (const QString &name : names)
        editor.lvwAccounts->FindRow(name, Qt::CaseSensitive)->setSelected(true);
}

void type(TAccountsEditorForm &editor, const QString &name, const QString &password,
          const QString &confirmation)
{
    // Setting the texts goes through the editor's own change handling, which is what puts it into
    // the edit state, as cancelRestoresTheFields shows.
    editor.edAccountName->setText(name);
    editor.edAccountPassword->setText(password);
    editor.edAccountPassConfirm->setText(confirmation);
}

// Three accounts, as the configuration dialog loads them.
void fill(TAccountsEditorForm &editor)
{
    editor.AddAccountEntry(u"ivanov"_s, u"one"_s);
    // The upper-case name is there so tests can check case-insensitive lookups, sorting and name
    // clashes.
    editor.AddAccountEntry(u"PETROV"_s, u"two"_s);
    editor.AddAccountEntry(u"sidorov"_s, u"three"_s);
}

} // namespace

class TestAccountsEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every child must be found by its object name, and every action must start with its caption,
    // shortcut and enabled state; Add, Change and Cancel start disabled, Delete and Select all
    // start enabled.
    void componentsAndActions()
    {
        TAccountsEditorForm editor;
        for (const QString &name :
             {u"lvwAccounts"_s, u"edAccountName"_s, u"edAccountPassword"_s,
              u"edAccountPassConfirm"_s, u"btnAddAccount"_s, u"btnChangeAccount"_s,
              u"btnCancelEdit"_s, u"btnDelAccount"_s, u"aclAccountsEditor"_s})
            QVERIFY2(editor.findChild<QObject *>(name), qPrintable(name));
        struct Expected
        {
            QAction *action;
            QString caption;
            QKeySequence shortcut;
            bool enabled;
        };
        const QList<Expected> expected{
            {editor.actAddAccount, u"Добавить"_s, {}, false},
            {editor.actChangeAccount, u"Изменить"_s, {}, false},
            {editor.actCancelEditAccount, u"Отменить"_s, QKeySequence(Qt::Key_Escape), false},
            {editor.actDeleteAccount, u"Удалить"_s, QKeySequence(Qt::CTRL | Qt::Key_Delete), true},
            {editor.actSelectAllAccounts, u"Выделить все"_s, QKeySequence(Qt::CTRL | Qt::Key_A),
             true},
        };
        for (const Expected &e : expected) {
            QCOMPARE(e.action->text(), e.caption);
            QCOMPARE(e.action->shortcut(), e.shortcut);
            QCOMPARE(e.action->isEnabled(), e.enabled);
        }
        // The action list holds exactly these five actions.
        QCOMPARE(editor.aclAccountsEditor->Actions().size(), 5);
        QCOMPARE(editor.edAccountPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(editor.edAccountPassConfirm->echoMode(), QLineEdit::Password);
        QCOMPARE(editor.btnCancelEdit->text(), u"Отменить"_s);
    }

    // The interface a host uses to load and query accounts. These calls leave out the fields and
    // the host callbacks, as the last three checks show.
    void hostOperations()
    {
        TAccountsEditorForm editor;
        Host host;
        host.attach(editor);
        // An entry needs both a name and a password. AddAccountName stores a name alone, and that
        // account's password then reads back as an asterisk.
        QVERIFY(!editor.AddAccountEntry(u"x"_s, QString()));
        QVERIFY(!editor.AddAccountEntry(QString(), u"p"_s));
        QVERIFY(!editor.AddAccountName(QString()));
        QVERIFY(editor.AddAccountEntry(u"user"_s, u"secret"_s));
        QVERIFY(editor.AddAccountName(u"remote"_s));
        // Lookups ignore case: USER finds user and REMOTE finds remote, while an unknown name
        // gives an empty password.
        QVERIFY(editor.AccountExists(u"USER"_s));
        QCOMPARE(editor.GetAccountPassword(u"REMOTE"_s), u"*"_s);
        QCOMPARE(editor.GetAccountPassword(u"nobody"_s), QString());
        // The rows are sorted, so remote comes before user, while GetAccountNames keeps the order
        // in which the accounts were added.
        QCOMPARE(rows(editor), QStringList({u"remote"_s, u"user"_s}));
        QStringList names;
        editor.GetAccountNames(&names);
        QCOMPARE(names, QStringList({u"user"_s, u"remote"_s}));
        editor.GetAccountNames(nullptr); // no target, nothing to do

        // ReplaceAccount fails for an unknown old name or an empty new name. Each success appends
        // the stored old name to the new name's history, even when the name stays the same.
        // Replacing user with user, then USER with renamed, leaves user twice under renamed.
        QVERIFY(!editor.ReplaceAccount(u"nobody"_s, u"x"_s, u"y"_s));
        QVERIFY(!editor.ReplaceAccount(u"user"_s, QString(), u"y"_s));
        QVERIFY(editor.ReplaceAccount(u"user"_s, u"user"_s, u"other"_s));
        QVERIFY(editor.ReplaceAccount(u"USER"_s, u"renamed"_s, u"third"_s));
        QCOMPARE(lines(editor), QStringList({u"renamed=third"_s, u"remote=*"_s}));
        QCOMPARE(history(editor, u"renamed"_s), QStringList({u"user"_s, u"user"_s}));
        QCOMPARE(history(editor, u"remote"_s), QStringList());
        QCOMPARE(rows(editor), QStringList({u"remote"_s, u"user"_s})); // rows untouched
        // ResetChanges empties the recorded histories.
        editor.ResetChanges();
        QCOMPARE(history(editor, u"renamed"_s), QStringList());
        // None of these asks the host or marks anything.
        QVERIFY(host.asked.isEmpty());
        QCOMPARE(host.stateChanges, 0);
        QVERIFY(!editor.Modified());
    }

    void passwordsStayAsTyped()
    {
        // A password that happens to start with "#" is a password, not a
        // stored form to decode.
        TAccountsEditorForm editor;
        editor.AddAccountEntry(u"user"_s, u"#1A2B"_s);
        QCOMPARE(editor.GetAccountPassword(u"user"_s), u"#1A2B"_s);
    }

    void typingEntersTheEditState()
    {
        TAccountsEditorForm editor;
        Host host;
        host.attach(editor);
        fill(editor);
        // Two keystrokes: the first enters the edit state once, so editStates holds a single 1,
        // while OnStateChange fires for every keystroke.
        QTest::keyClicks(editor.edAccountName, u"ab"_s);
        QVERIFY(editor.EditState());
        QCOMPARE(host.editStates, QList<quint8>({1}));
        QCOMPARE(host.stateChanges, 2); // one per keystroke
        QVERIFY(editor.actAddAccount->isEnabled());
        QVERIFY(editor.actChangeAccount->isEnabled());
        QVERIFY(editor.actCancelEditAccount->isEnabled());
        // While editing, Delete, Select all and the list itself are disabled, and Add, Change and
        // Cancel are enabled.
        QVERIFY(!editor.actDeleteAccount->isEnabled());
        QVERIFY(!editor.actSelectAllAccounts->isEnabled());
        QVERIFY(!editor.lvwAccounts->isEnabled());
    }

    // Each row gives the message number the editor must show and what the name and password fields
    // hold afterwards. Blanks are trimmed from the name and the passwords before the checks, and
    // the confirmation is compared with case.
    void checksOnAdd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("nameAfter");
        QTest::addColumn<QString>("passwordAfter");
        QTest::newRow("no name") << u""_s << u"p"_s << u"p"_s << 71 << u""_s << u"p"_s;
        QTest::newRow("blank name") << u"  \t"_s << u"p"_s << u"p"_s << 71 << u""_s << u"p"_s;
        QTest::newRow("no password") << u"new"_s << u""_s << u""_s << 8 << u"new"_s << u""_s;
        // Three blanks and one blank both trim to empty, so this row gets the same message as the
        // row with no password, not the one for a differing confirmation.
        QTest::newRow("blank passwords")
            << u" new "_s << u"   "_s << u" "_s << 8 << u"new"_s << u""_s;
        QTest::newRow("no confirmation") << u"new"_s << u"p"_s << u""_s << 74 << u"new"_s << u"p"_s;
        QTest::newRow("confirmation differs in case")
            << u"new"_s << u"p"_s << u"P"_s << 74 << u"new"_s << u"p"_s;
        QTest::newRow("name taken")
            << u"petrov"_s << u"p"_s << u"p"_s << 72 << u"petrov"_s << u"p"_s;
        // The taken-name check ignores case and works on the trimmed name, so a name padded with
        // blanks still clashes with the stored lower-case account.
        QTest::newRow("name taken, blanks around")
            << u" Ivanov "_s << u"p"_s << u"p"_s << 72 << u"Ivanov"_s << u"p"_s;
    }

    void checksOnAdd()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(int, message);
        QFETCH(QString, nameAfter);
        QFETCH(QString, passwordAfter);
        TAccountsEditorForm editor;
        // A window title is set so the test can check that the boxes use it as their caption.
        editor.setWindowTitle(u"Пользователи"_s);
        fill(editor);
        Host host;
        host.attach(editor);
        type(editor, name, password, confirmation);
        MessageBoxRecorder boxes;
        // Each refusal shows exactly one box and stops before the host is asked: the count stays
        // at three and the edit stays open.
        editor.actAddAccount->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(message));
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        QCOMPARE(boxes.boxes().first().caption, u"Пользователи"_s);
        // The fields keep what was typed, trimmed; the edit goes on.
        QCOMPARE(editor.edAccountName->text(), nameAfter);
        QCOMPARE(editor.edAccountPassword->text(), passwordAfter);
        QVERIFY(editor.EditState());
        QCOMPARE(editor.AccountCount(), 3);
        QVERIFY(host.asked.isEmpty());
    }

    // With the settings file's rules (the configuration's accounts) a name or
    // password the file cannot hold is refused when typed, on Add and on
    // Change; the accounts of a server page know no such rule.
    void settingsFileRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("blank inside") << u"a b"_s << u"p"_s << StorableText::nameRefusal(u"a b"_s);
        QTest::newRow("equals sign") << u"x=y"_s << u"p"_s << StorableText::nameRefusal(u"x=y"_s);
        QTest::newRow("password outside windows-1251")
            << u"new"_s << u"pä€"_s << StorableText::passwordRefusal(u"pä€"_s);
        // The stored form gives back 127 characters: a longer one would be
        // cut without a word.
        const QString longPassword(128, u'p');
        QTest::newRow("password longer than the file keeps")
            << u"new"_s << longPassword << StorableText::passwordRefusal(longPassword);
    }

    // Each row runs with the rules on and off. With them off, the same input is accepted and the
    // count rises to four. With them on, the input is refused on Add, and again after Cancel on
    // Change of an existing account, whose password then stays as it was.
    void settingsFileRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        for (const bool rules : {true, false}) {
            TAccountsEditorForm editor;
            editor.FSettingsFileRules = rules;
            fill(editor);
            MessageBoxRecorder boxes;
            type(editor, name, password, password);
            editor.actAddAccount->trigger();
            if (!rules) {
                QVERIFY(boxes.boxes().isEmpty());
                QCOMPARE(editor.AccountCount(), 4);
                continue;
            }
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().first().text, refusal);
            QCOMPARE(boxes.boxes().first().flags, 0x30u);
            QCOMPARE(editor.AccountCount(), 3);
            QCOMPARE(editor.edAccountName->text(), name);

            // Cancel ends the refused add so that a row can be selected; selecting fills the
            // fields, which type then overwrites.
            editor.actCancelEditAccount->trigger();
            selectRows(editor, {u"ivanov"_s});
            type(editor, name, password, password);
            editor.actChangeAccount->trigger();
            QCOMPARE(boxes.boxes().size(), 2);
            QCOMPARE(boxes.boxes().last().text, refusal);
            QCOMPARE(editor.GetAccountPassword(u"ivanov"_s), u"one"_s);
        }
    }

    // A control character pasted inside a name or a password is refused on
    // entry by both hosts, the accounts page of a server too: that account
    // could be neither typed nor logged into.
    void controlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("refusal");
        // The refusal names the character's code and its position counted from one: in this name
        // the control character is the fourth.
        QTest::newRow("in a name") << u"EVE\u0001X"_s << u"p"_s
                                   << u"Имя пользователя не может содержать управляющий знак: в "
                                      "нем знак с кодом 1 (4-й знак)."_s;
        QTest::newRow("DEL in a name") << u"E\u007fVE"_s << u"p"_s
                                       << u"Имя пользователя не может содержать управляющий знак: "
                                          "в нем знак с кодом 127 (2-й знак)."_s;
        QTest::newRow("in a password") << u"eve"_s << u"pa\u0009ss"_s
                                       << u"Пароль не может содержать управляющий знак: в нем "
                                          "знак с кодом 9 (3-й знак)."_s;
    }

    void controlCharactersAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, refusal);
        // Unlike the settings-file rules, this refusal holds with the rules on and off.
        for (const bool rules : {true, false}) {
            TAccountsEditorForm editor;
            editor.FSettingsFileRules = rules;
            fill(editor);
            Host host;
            host.attach(editor);
            MessageBoxRecorder boxes;
            type(editor, name, password, password);
            editor.actAddAccount->trigger();
            QCOMPARE(boxes.boxes().size(), 1);
            // Only the start is compared, so the box may add more text after the refusal.
            QVERIFY2(boxes.boxes().first().text.startsWith(refusal),
                     qPrintable(boxes.boxes().first().text));
            QCOMPARE(boxes.boxes().first().flags, 0x30u);
            QCOMPARE(editor.AccountCount(), 3);
            QVERIFY(host.asked.isEmpty());

            editor.actCancelEditAccount->trigger();
            selectRows(editor, {u"ivanov"_s});
            type(editor, name, password, password);
            editor.actChangeAccount->trigger();
            QCOMPARE(boxes.boxes().size(), 2);
            // A refused Change leaves the first account's name and password as they were and asks
            // the host nothing.
            QCOMPARE(editor.GetAccountName(0), u"ivanov"_s);
            QCOMPARE(editor.GetAccountPassword(u"ivanov"_s), u"one"_s);
            QVERIFY(host.asked.isEmpty());
        }
    }

    // A server may hold BOB and "bob": the row chosen shows its own entry.
    void namesDifferingInCaseShowTheirOwnEntry()
    {
        // The two entries differ only in case. selectRows matches with case, and each selection
        // must fill the fields from its own entry.
        TAccountsEditorForm editor;
        editor.AddAccountEntry(u"BOB"_s, u"upper"_s);
        editor.AddAccountEntry(u"bob"_s, u"lower"_s);
        for (const auto &[name, password] :
             {std::pair{u"bob"_s, u"lower"_s}, std::pair{u"BOB"_s, u"upper"_s}}) {
            selectRows(editor, {name});
            QCOMPARE(editor.edAccountName->text(), name);
            QCOMPARE(editor.edAccountPassword->text(), password);
        }
    }

    void addTrimsAndAsksTheHost()
    {
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.attach(editor);
        // The name and the password are trimmed before use, so a password padded with blanks
        // matches the bare confirmation and is stored without the blanks; the host is asked with
        // the trimmed name.
        type(editor, u"  kuznetsov\t"_s, u" pass "_s, u"pass"_s);
        MessageBoxRecorder boxes;
        editor.actAddAccount->trigger();
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(host.asked, QStringList({u"add:kuznetsov"_s}));
        QCOMPARE(editor.GetAccountPassword(u"kuznetsov"_s), u"pass"_s);
        // The new row lands in case-insensitive order, between the first account and the
        // upper-case one.
        QCOMPARE(rows(editor),
                 QStringList({u"ivanov"_s, u"kuznetsov"_s, u"PETROV"_s, u"sidorov"_s}));
        QVERIFY(editor.Modified());
        QVERIFY(!editor.EditState());
        // A successful add ends the edit, reported as 0 after the 1 from typing, and the list is
        // enabled again. A new account starts with no history.
        QCOMPARE(host.editStates, QList<quint8>({1, 0}));
        QVERIFY(editor.lvwAccounts->isEnabled());
        QCOMPARE(history(editor, u"kuznetsov"_s), QStringList());
    }

    void addRefusedByTheHost()
    {
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.allowAdd = false;
        host.attach(editor);
        type(editor, u"SYSDBA"_s, u"x"_s, u"x"_s);
        // With the host refusing, nothing is added, and the edit state and the typed name remain
        // for the user to change.
        editor.actAddAccount->trigger();
        QCOMPARE(host.asked, QStringList({u"add:SYSDBA"_s}));
        QCOMPARE(editor.AccountCount(), 3);
        QVERIFY(editor.EditState());
        QCOMPARE(editor.edAccountName->text(), u"SYSDBA"_s);
    }

    void renameRecordsTheEarlierName()
    {
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.attach(editor);
        // Selecting a row loads its name and password into the fields.
        selectRows(editor, {u"PETROV"_s});
        QCOMPARE(editor.edAccountName->text(), u"PETROV"_s);
        QCOMPARE(editor.edAccountPassword->text(), u"two"_s);
        type(editor, u"smirnov"_s, u"new"_s, u"new"_s);
        // Change asks the host under the old name, replaces the entry in place (it keeps its
        // middle position in lines), re-sorts the rows and records the old name in the new name's
        // history.
        editor.actChangeAccount->trigger();
        QCOMPARE(host.asked, QStringList({u"edit:PETROV"_s}));
        QCOMPARE(lines(editor),
                 QStringList({u"ivanov=one"_s, u"smirnov=new"_s, u"sidorov=three"_s}));
        QCOMPARE(rows(editor), QStringList({u"ivanov"_s, u"sidorov"_s, u"smirnov"_s}));
        QCOMPARE(history(editor, u"smirnov"_s), QStringList({u"PETROV"_s}));
        QVERIFY(!editor.AccountExists(u"PETROV"_s));
        QVERIFY(!editor.EditState());

        // Two password changes later the history holds the same name twice more.
        for (const QString &password : {u"a"_s, u"b"_s}) {
            // Each later change appends the account's name again, even when the name is unchanged.
            selectRows(editor, {u"smirnov"_s});
            type(editor, u"smirnov"_s, password, password);
            editor.actChangeAccount->trigger();
        }
        QCOMPARE(history(editor, u"smirnov"_s),
                 QStringList({u"PETROV"_s, u"smirnov"_s, u"smirnov"_s}));
        QCOMPARE(editor.GetAccountPassword(u"smirnov"_s), u"b"_s);
    }

    void renameChecks_data()
    {
        // Renaming onto another account in any case, or changing only the case of the selected
        // one, gives the same message as the name-taken rows of checksOnAdd; a blank name gives
        // the same message as the empty-name rows there.
        QTest::addColumn<QString>("newName");
        QTest::addColumn<int>("message");
        QTest::newRow("to another account") << u"sidorov"_s << 72;
        QTest::newRow("to another account, other case") << u"SIDOROV"_s << 72;
        QTest::newRow("letter case only") << u"petrov"_s << 72;
        QTest::newRow("empty") << u" "_s << 71;
    }

    void renameChecks()
    {
        QFETCH(QString, newName);
        QFETCH(int, message);
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.attach(editor);
        selectRows(editor, {u"PETROV"_s});
        type(editor, newName, u"two"_s, u"two"_s);
        MessageBoxRecorder boxes;
        editor.actChangeAccount->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(message));
        QVERIFY(host.asked.isEmpty());
        QVERIFY(editor.EditState());
        QCOMPARE(lines(editor),
                 QStringList({u"ivanov=one"_s, u"PETROV=two"_s, u"sidorov=three"_s}));
    }

    void refusedChangeStillEndsTheEdit()
    {
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.allowEdit = false;
        host.attach(editor);
        selectRows(editor, {u"ivanov"_s});
        // Modified is cleared first, so the check below shows that the refused Change set it
        // again, along with exactly one state change counted from zero.
        editor.SetModified(false);
        type(editor, u"ivanov"_s, u"changed"_s, u"changed"_s);
        host.stateChanges = 0;
        editor.actChangeAccount->trigger();
        // Even when the host refuses, Change ends the edit: the entry and its history stay as they
        // were, and the fields reload the stored password.
        QCOMPARE(host.asked, QStringList({u"edit:ivanov"_s}));
        QCOMPARE(editor.GetAccountPassword(u"ivanov"_s), u"one"_s);
        QCOMPARE(history(editor, u"ivanov"_s), QStringList());
        QVERIFY(editor.Modified());
        QCOMPARE(host.stateChanges, 1);
        QVERIFY(!editor.EditState());
        // The fields show the entry as it still is.
        QCOMPARE(editor.edAccountPassword->text(), u"one"_s);
    }

    void passwordForSeveralAccounts()
    {
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.attach(editor);
        // With two rows selected, the name field is emptied and disabled and Add is off. Change
        // sets one password on every selected account after a single confirmation box. The host is
        // asked once per account in row order, and each account gets its own name in its history.
        selectRows(editor, {u"ivanov"_s, u"sidorov"_s});
        QVERIFY(editor.edAccountName->text().isEmpty());
        QVERIFY(!editor.edAccountName->isEnabled());
        editor.edAccountPassword->setText(u"common"_s);
        editor.edAccountPassConfirm->setText(u"common"_s);
        QVERIFY(!editor.actAddAccount->isEnabled());
        QVERIFY(editor.actChangeAccount->isEnabled());
        MessageBoxRecorder boxes;
        editor.actChangeAccount->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(80) + u'\n');
        QCOMPARE(boxes.boxes().first().flags, 0x21u);
        QCOMPARE(host.asked, QStringList({u"edit:ivanov"_s, u"edit:sidorov"_s}));
        QCOMPARE(lines(editor),
                 QStringList({u"ivanov=common"_s, u"PETROV=two"_s, u"sidorov=common"_s}));
        QCOMPARE(history(editor, u"ivanov"_s), QStringList({u"ivanov"_s}));
        QCOMPARE(history(editor, u"PETROV"_s), QStringList());
    }

    void passwordForSeveralAccountsCancelled()
    {
        TAccountsEditorForm editor;
        fill(editor);
        selectRows(editor, {u"ivanov"_s, u"sidorov"_s});
        editor.edAccountPassword->setText(u"common"_s);
        editor.edAccountPassConfirm->setText(u"common"_s);
        MessageBoxRecorder boxes;
        // Cancel on the confirmation box leaves every password unchanged and keeps the edit open.
        boxes.addAnswer(Platform::IdCancel);
        editor.actChangeAccount->trigger();
        QCOMPARE(editor.GetAccountPassword(u"ivanov"_s), u"one"_s);
        QVERIFY(editor.EditState());
    }

    void deleting_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("left");
        // questions counts the confirmation boxes: a single row is deleted without one, two rows
        // bring exactly one. The queued answer goes to that box, and after Cancel the host is
        // asked nothing. With refused, the host is asked about every selected row, but the refused
        // account stays.
        QTest::newRow("one row, no question")
            << QStringList({u"PETROV"_s}) << int(Platform::IdOk) << QStringList() << 0
            << QStringList({u"delete:PETROV"_s}) << QStringList({u"ivanov"_s, u"sidorov"_s});
        QTest::newRow("two rows, OK")
            << QStringList({u"ivanov"_s, u"sidorov"_s}) << int(Platform::IdOk) << QStringList() << 1
            << QStringList({u"delete:ivanov"_s, u"delete:sidorov"_s}) << QStringList({u"PETROV"_s});
        QTest::newRow("two rows, Cancel")
            << QStringList({u"ivanov"_s, u"sidorov"_s}) << int(Platform::IdCancel) << QStringList()
            << 1 << QStringList() << QStringList({u"ivanov"_s, u"PETROV"_s, u"sidorov"_s});
        QTest::newRow("host refuses one") << QStringList({u"ivanov"_s, u"sidorov"_s})
                                          << int(Platform::IdOk) << QStringList({u"sidorov"_s}) << 1
                                          << QStringList({u"delete:ivanov"_s, u"delete:sidorov"_s})
                                          << QStringList({u"PETROV"_s, u"sidorov"_s});
        QTest::newRow("nothing selected")
            << QStringList() << int(Platform::IdOk) << QStringList() << 0 << QStringList()
            << QStringList({u"ivanov"_s, u"PETROV"_s, u"sidorov"_s});
    }

    void deleting()
    {
        QFETCH(QStringList, selected);
        QFETCH(int, answer);
        QFETCH(QStringList, refused);
        QFETCH(int, questions);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, left);
        TAccountsEditorForm editor;
        fill(editor);
        Host host;
        host.refuseDelete = refused;
        host.attach(editor);
        selectRows(editor, selected);
        MessageBoxRecorder boxes;
        boxes.addAnswer(answer);
        editor.actDeleteAccount->trigger();
        QCOMPARE(boxes.boxes().size(), questions);
        // The box text is compared as the message followed by a line break.
        if (questions)
            QCOMPARE(boxes.boxes().first().text, Msg(81) + u'\n');
        QCOMPARE(host.asked, asked);
        QStringList names;
        editor.GetAccountNames(&names);
        // GetAccountNames keeps entry order, so the names are sorted without case to compare them
        // with the sorted rows.
        names.sort(Qt::CaseInsensitive);
        QCOMPARE(names, left);
        QCOMPARE(rows(editor), left);
        // ran depends only on the queued answer, so every OK row, the one with nothing selected
        // included, expects Modified and the states 2 then 0; the Cancel row expects neither.
        const bool ran = answer == Platform::IdOk;
        QCOMPARE(editor.Modified(), ran);
        QCOMPARE(host.editStates, ran ? QList<quint8>({2, 0}) : QList<quint8>());
    }

    void cancelRestoresTheFields()
    {
        TAccountsEditorForm editor;
        fill(editor);
        selectRows(editor, {u"ivanov"_s});
        type(editor, u"other"_s, u"x"_s, u"y"_s);
        QVERIFY(editor.EditState());
        // IsShortCut passes the key to the action list and returns true here because the key ran
        // Cancel, which ends the edit and reloads all three fields from the selected entry.
        QVERIFY(editor.aclAccountsEditor->IsShortCut(
            QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)));
        QVERIFY(!editor.EditState());
        QCOMPARE(editor.edAccountName->text(), u"ivanov"_s);
        QCOMPARE(editor.edAccountPassword->text(), u"one"_s);
        QCOMPARE(editor.edAccountPassConfirm->text(), u"one"_s);
        // Idle, Esc is nobody's key.
        QVERIFY(!editor.aclAccountsEditor->IsShortCut(
            QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier)));
    }

    void hiddenPasswordMark()
    {
        TAccountsEditorForm editor;
        // With FHidePasswordMark set, a name-only account shows empty password fields instead of
        // the asterisk, and a password typed for it is stored as given and records the name in its
        // history.
        editor.FHidePasswordMark = true;
        editor.AddAccountName(u"remote"_s);
        Host host;
        host.attach(editor);
        selectRows(editor, {u"remote"_s});
        QCOMPARE(editor.edAccountPassword->text(), QString());
        QCOMPARE(editor.edAccountPassConfirm->text(), QString());
        type(editor, u"remote"_s, u"fresh"_s, u"fresh"_s);
        editor.actChangeAccount->trigger();
        QCOMPARE(editor.GetAccountPassword(u"remote"_s), u"fresh"_s);
        QCOMPARE(history(editor, u"remote"_s), QStringList({u"remote"_s}));
    }

    void selectAllThroughItsShortcut()
    {
        TAccountsEditorForm editor;
        fill(editor);
        // Ctrl+A selects all three rows, and with several rows selected the name field is
        // disabled, as in passwordForSeveralAccounts.
        QVERIFY(editor.aclAccountsEditor->IsShortCut(
            QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier)));
        QCOMPARE(editor.lvwAccounts->SelectedCount(), 3);
        QVERIFY(!editor.edAccountName->isEnabled());
    }

    void clearAccountsResetsEverything()
    {
        TAccountsEditorForm editor;
        fill(editor);
        selectRows(editor, {u"ivanov"_s});
        editor.edAccountPassword->setText(u"typed"_s);
        QVERIFY(editor.EditState());
        // ClearAccounts works even in the middle of an edit: entries, rows and fields are emptied,
        // Modified and the edit state are reset, and the list is enabled again.
        editor.ClearAccounts();
        QCOMPARE(editor.AccountCount(), 0);
        QCOMPARE(editor.lvwAccounts->count(), 0);
        QVERIFY(editor.edAccountName->text().isEmpty());
        QVERIFY(editor.edAccountPassword->text().isEmpty());
        QVERIFY(editor.edAccountPassConfirm->text().isEmpty());
        QVERIFY(!editor.Modified());
        QVERIFY(!editor.EditState());
        QVERIFY(editor.lvwAccounts->isEnabled());
    }
};

QTEST_MAIN(TestAccountsEditor)
#include "tst_accountseditor.moc"
