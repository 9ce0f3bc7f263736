/*
 * Drives the program's configuration dialog end to end through its global form pointers and checks
 * what reaches the configuration data and its settings file. Each test builds a Config, whose
 * fresh TConfigData reads a temporary settings file, then constructs TConfigForm, shows it to load
 * working copies, works the accounts manager, the settings dialog and the accounts editor, and
 * then accepts, cancels or applies. Modal settings dialogs are driven by whenSettingsOpen, which
 * must be armed before the action that opens them. Message boxes are captured by a
 * MessageBoxRecorder with queued answers. Tests that check the file set SaveOnExit and reset the
 * data to write it.
 */
#include "common/messages.h"
#include "config/configdata.h"
#include "config/password.h"
#include "platform/messagebox.h"
#include "settings/accountseditorform.h"
#include "settings/accountsmanager.h"
#include "settings/actionlist.h"
#include "settings/configform.h"
#include "settings/dbsettingsform.h"
#include "settings/gnreditorform.h"
#include "settings/namelistwidget.h"
#include "settings/tableseditorform.h"

#include <QFile>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

namespace {

// Builds a record whose fields are fixed except Description and Database, so records differ only
// where a test sets them; the password is derived from the description, so each record's password
// is distinct.
TDBInfo database(const QString &description, const QString &path)
{
    TDBInfo info;
    info.Description = description;
    info.Server = u"srv"_s;
    info.Protocol = u"TCP"_s;
    info.Database = path;
    info.CharSet = u"WIN1251"_s;
    info.Dialect = 3;
    info.PageSize = 4096;
    info.Default = false;
    info.SetPassword(u"pw-"_s + description);
    info.BackupDir = u"/backup/"_s;
    info.BackupFile = u"b.fbk"_s;
    return info;
}

// A configuration of its own for every test, in a file nobody else reads,
// never written back.
struct Config
{
    // Declared before data, so it is built first and destroyed last: the file path is valid when
    // data reads it and the directory still exists whenever data is destroyed.
    QTemporaryDir dir;
    std::unique_ptr<TConfigData> data;

    Config()
    {
        // Must come before TConfigData is constructed, because the new object reads the default
        // file; pointing it into the temporary directory keeps each test apart from the others.
        TConfigData::setDefaultFileName(dir.filePath(u"test.settings"_s));
        data = std::make_unique<TConfigData>();
        // Keeps destruction from writing the file; tests that check the written file turn it back
        // on and reset data themselves.
        data->SaveOnExit = false;
    }

    // Three descriptions out of order, one of them twice, and two accounts.
    void fill()
    {
        // File order is склад, Zeta, Склад, alpha, Zeta; the dialog keeps the first Zeta
        // (/d/2.fdb) and drops the one at /d/dup.fdb.
        data->Databases = {database(u"склад"_s, u"/d/1.fdb"_s), database(u"Zeta"_s, u"/d/2.fdb"_s),
                           database(u"Склад"_s, u"/d/3.fdb"_s), database(u"alpha"_s, u"/d/4.fdb"_s),
                           database(u"Zeta"_s, u"/d/dup.fdb"_s)};
        // Accounts keep insertion order, operator then admin, which the names() checks later rely
        // on.
        data->SetAccount(u"operator"_s, u"op-pass"_s);
        data->SetAccount(u"admin"_s, u"ad-pass"_s);
        // Index 3 in file order is alpha; once the dialog sorts the list to Zeta, alpha, Склад,
        // склад, the accepted configuration must give index 1.
        data->ActiveDB = 3;
    }
};

// Reads the captions of the accounts manager's database list in display order, through the global
// pointer that exists while a TConfigForm exists.
QStringList managerRows()
{
    QStringList captions;
    for (int i = 0; i < fmAccountsManager->lvwAccounts->count(); ++i)
        captions.append(fmAccountsManager->lvwAccounts->item(i)->text());
    return captions;
}

// Keeps vector order, so comparisons check the order written back as well as the content.
QStringList descriptions(const std::vector<TDBInfo> &list)
{
    QStringList result;
    for (const TDBInfo &info : list)
        result.append(info.Description);
    return result;
}

// Leaves exactly the named rows selected, matching case exactly; a name with no row records a
// failure naming it, and QVERIFY2 returns from this helper only.
void selectDatabases(const QStringList &names)
{
    fmAccountsManager->lvwAccounts->clearSelection();
    for (const QString &name : names) {
        QListWidgetItem *row = fmAccountsManager->lvwAccounts->FindRow(name, Qt::CaseSensitive);
        QVERIFY2(row, qPrintable(name));
        row->setSelected(true);
        // NoUpdate moves the current row without touching the selection, so earlier names stay
        // selected and the last name becomes current.
        fmAccountsManager->lvwAccounts->setCurrentItem(row, QItemSelectionModel::NoUpdate);
    }
}

// Runs `step` on the database settings dialog as soon as it is open; a dialog
// the step leaves open is cancelled, so that a failing test cannot hang.
void whenSettingsOpen(const std::function<void(TfmDBSettings &)> &step)
{
    // Has no parent and is freed only by deleteLater once it has found the dialog. It polls every
    // 5 ms, so it acts only while an event loop runs, in practice the modal loop of the dialog
    // that the caller's next action opens; it must therefore be armed before that action.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // The step is captured by value because callers pass temporary lambdas that are gone before
    // the timer fires.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        TfmDBSettings *dialog = fmDBSettings;
        // The dialog exists from the form's construction, so only its visibility shows that it has
        // been opened.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the step runs, so a dialog reopened after a refusal is not handled again
        // by this timer; a whenSettingsOpen armed inside the step handles that showing.
        timer->stop();
        timer->deleteLater();
        step(*dialog);
        // A step that failed a check returns early and leaves the modal dialog open; rejecting it
        // ends the nested loop, so the triggering action returns and the test goes on.
        if (dialog->isVisible())
            dialog->reject();
    });
    timer->start();
}

// The user types an account into the editor of the second page and adds it.
void addAccount(TConfigForm &form, const QString &name, const QString &password)
{
    // The account fields live on the second page; afterwards the databases page is made current
    // again, where the callers go on.
    form.pctlSettings->setCurrentIndex(1);
    AccountsEditorForm->edAccountName->setText(name);
    AccountsEditorForm->edAccountPassword->setText(password);
    AccountsEditorForm->edAccountPassConfirm->setText(password);
    AccountsEditorForm->actAddAccount->trigger();
    form.pctlSettings->setCurrentIndex(0);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array instead of a failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void acceptWith(TfmDBSettings &dialog, const QString &description, const QString &path)
{
    dialog.edDBDescription->setText(description);
    dialog.edDatabase->setText(path);
    dialog.edBackupDir->setText(u"/backup/"_s);
    dialog.edBackupFile->setText(u"x.fbk"_s);
    // Called directly as a click would call it, so the dialog's own checks run and may refuse and
    // keep the dialog open.
    dialog.btnOKClick();
}

} // namespace

// Each private slot is one test and builds its own Config and TConfigForm, so only the global form
// pointers are shared, and the form resets them on destruction.
class TestConfigForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdState()
    {
        Config config;
        TConfigForm form;
        // Constructing the form sets ConfigForm and creates the accounts editor as page two, the
        // accounts manager docked on page one and the settings dialog, all reached later through
        // globals.
        QCOMPARE(ConfigForm, &form);
        QCOMPARE(form.windowTitle(), u"Конфигурация программы"_s);
        QCOMPARE(form.pctlSettings->count(), 2);
        QCOMPARE(form.pctlSettings->tabText(0), u"Базы данных"_s);
        QCOMPARE(form.pctlSettings->tabText(1), u"Пользователи"_s);
        QCOMPARE(form.pctlSettings->currentWidget(), form.tshDatabases);
        QCOMPARE(form.pctlSettings->widget(1), AccountsEditorForm);
        QVERIFY(form.pnlDBManagerDock->isAncestorOf(fmAccountsManager));
        QVERIFY(fmDBSettings);
        // While the databases page is current, shortcuts go to the manager's action list.
        QCOMPARE(form.ShortCutTarget(), fmAccountsManager->aclAccountsEditor);
        QCOMPARE(form.btnOK->text(), u"Принять"_s);
        QCOMPARE(form.btnCancel->text(), u"Отменить"_s);
        QVERIFY(!form.btnOK->isEnabled());
        QCOMPARE(form.lvwDBProperties->headerItem()->text(0), u"Параметр"_s);
        QCOMPARE(form.lvwDBProperties->headerItem()->text(1), u"Значение"_s);

        QStringList captions;
        for (int i = 0; i < form.lvwDBProperties->topLevelItemCount(); ++i)
            captions.append(form.lvwDBProperties->topLevelItem(i)->text(0));
        QCOMPARE(captions.size(), 9 + 28 - 3);
        // The property list mixes empty separator rows, heading rows and caption rows: it opens
        // with a separator, a heading, another separator and the server heading.
        QCOMPARE(captions.mid(0, 4),
                 QStringList({QString(), u"Общие параметры"_s, QString(), u"Сервер"_s}));
        QCOMPARE(captions.last(), u"100%-ое заполнение страниц"_s);
        // The restore heading is two rows after the transportable-format row, so exactly one row
        // lies between them.
        QCOMPARE(captions.indexOf(u"Восстановление"_s) - 1,
                 captions.indexOf(u"Транспортабельный формат"_s) + 1);
    }

    void childrenGoWithTheDialog()
    {
        Config config;
        {
            TConfigForm form;
        }
        // Destroying the form takes its child forms with it and nulls every global, so a later
        // test never sees a dangling pointer.
        QVERIFY(!ConfigForm);
        QVERIFY(!AccountsEditorForm);
        QVERIFY(!fmAccountsManager);
        QVERIFY(!fmDBSettings);
    }

    void showingLoadsWorkingCopies()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        // Byte order: Latin before Cyrillic, upper case before lower; the
        // second "Zeta" is dropped.
        QCOMPARE(managerRows().size(), 4);
        // Databases() iterates in key order, which is code-point order: 'Z' (0x5A) before 'a'
        // (0x61), С (U+0421) before с (U+0441).
        QStringList keys;
        for (const auto &entry : form.Databases())
            keys.append(entry.first);
        QCOMPARE(keys, QStringList({u"Zeta"_s, u"alpha"_s, u"Склад"_s, u"склад"_s}));
        // The first Zeta in file order is the one kept.
        QCOMPARE(form.Databases().at(u"Zeta"_s).Database, u"/d/2.fdb"_s);
        QCOMPARE(AccountsEditorForm->GetAccountPassword(u"operator"_s), u"op-pass"_s);
        QCOMPARE(AccountsEditorForm->AccountCount(), 2);
        QVERIFY(!form.btnOK->isEnabled());
        // The row selected after filling shows its settings.
        const QString shown = fmAccountsManager->lvwAccounts->FirstSelected()->text();
        // Whichever row ends up selected, the property list shows that row's path.
        QCOMPARE(form.PropertyValue(u"База данных"_s), form.Databases().at(shown).Database);
        form.reject();
    }

    void propertiesOfARecord()
    {
        Config config;
        TDBInfo info = database(u"Основная"_s, u"/data/main.fdb"_s);
        info.Script = u"/data/create.sql"_s;
        info.Dialect = 1;
        info.PageSize = 16384;
        info.AddDayOfWeek = true;
        // With both flags set, the expectations below show ДА for metadata only and НЕТ for
        // transportable format, so the transportable flag is shown inverted.
        info.BackupOptions = TBackupOption::MetadataOnly | TBackupOption::NonTransportable;
        info.RestoreOptions = TRestoreOption::Replace;
        info.RestoreLast = true;
        config.data->Databases = {info};
        TConfigForm form;
        form.show();
        // ShowDBProperties takes a description key of the working copies; an empty key clears the
        // values checked after the loop.
        form.ShowDBProperties(u"Основная"_s);
        const QList<QPair<QString, QString>> expected{
            {u"Сервер"_s, u"srv"_s},
            {u"Протокол"_s, u"TCP"_s},
            {u"База данных"_s, u"/data/main.fdb"_s},
            {u"SQL сценарий"_s, u"/data/create.sql"_s},
            {u"Кодировка"_s, u"WIN1251"_s},
            {u"SQL диалект"_s, u"1"_s},
            {u"Размер страницы"_s, u"16384"_s},
            {u"Каталог резервных копий"_s, u"/backup/"_s},
            {u"Файл резервных копий"_s, u"b.fbk"_s},
            {u"Добавлять дату/время"_s, u"НЕТ"_s},
            {u"Добавлять день недели"_s, u"ДА"_s},
            {u"Игн.контрольные суммы"_s, u"НЕТ"_s},
            {u"Сохр.только метаданные"_s, u"ДА"_s},
            {u"Сборка мусора"_s, u"ДА"_s},
            {u"Транспортабельный формат"_s, u"НЕТ"_s},
            {u"Восст.актуальную копию"_s, u"ДА"_s},
            {u"Переписать существ.файл БД"_s, u"ДА"_s},
            {u"Создать новый файл БД"_s, u"НЕТ"_s},
        };
        for (const auto &[caption, value] : expected)
            QCOMPARE(form.PropertyValue(caption), value);
        form.ShowDBProperties(QString());
        QCOMPARE(form.PropertyValue(u"Сервер"_s), QString());
        QCOMPARE(form.PropertyValue(u"Сборка мусора"_s), QString());
        form.reject();
    }

    void acceptWritesTheConfiguration()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        // One more account typed in the editor.
        form.pctlSettings->setCurrentIndex(1);
        AccountsEditorForm->edAccountName->setText(u"guest"_s);
        AccountsEditorForm->edAccountPassword->setText(u"g-pass"_s);
        AccountsEditorForm->edAccountPassConfirm->setText(u"g-pass"_s);
        // Text typed in the account fields already enables Accept, before the account is added.
        QVERIFY(form.btnOK->isEnabled());
        AccountsEditorForm->actAddAccount->trigger();
        // Accept applies the working copies to config.data and closes the dialog.
        form.btnOK->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());

        QCOMPARE(descriptions(config.data->Databases),
                 QStringList({u"Zeta"_s, u"alpha"_s, u"Склад"_s, u"склад"_s}));
        QCOMPARE(config.data->Databases.front().Database, u"/d/2.fdb"_s);
        // Accounts keep insertion order, unlike databases, which come back sorted.
        QCOMPARE(config.data->Accounts.names(),
                 QStringList({u"operator"_s, u"admin"_s, u"guest"_s}));
        // The stored password is an encoded form starting with '#'; GetAccountPassword decodes it
        // back.
        QVERIFY(config.data->Accounts.value(u"guest"_s).startsWith(u'#'));
        QCOMPARE(config.data->GetAccountPassword(u"guest"_s), u"g-pass"_s);
        QCOMPARE(config.data->GetAccountPassword(u"operator"_s), u"op-pass"_s);
        QVERIFY(config.data->Configured);
        // The current description ("alpha", fourth in file order) stays
        // current wherever the sorting puts it.
        QCOMPARE(config.data->ActiveDB, 1);
        // The index must reach alpha's record in the new order, not whatever is now fourth.
        QCOMPARE(config.data->GetDBInfo(config.data->ActiveDB)->Database, u"/d/4.fdb"_s);
    }

    // The current description is followed through a rename; once deleted,
    // no database is current rather than another one.
    void currentDescriptionThroughRenameAndDeletion()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        selectDatabases({u"alpha"_s});
        // The rename keeps the path /d/4.fdb; the step is armed before actChangeAccount opens the
        // dialog.
        whenSettingsOpen(
            [](TfmDBSettings &dialog) { acceptWith(dialog, u"Омега"_s, u"/d/4.fdb"_s); });
        fmAccountsManager->actChangeAccount->trigger();
        form.btnOK->click();
        // After Accept, ActiveDB must index the renamed record.
        QCOMPARE(config.data->GetDBInfo(config.data->ActiveDB)->Description, u"Омега"_s);

        // The same form is shown again after acceptance, starting from the written configuration.
        form.show();
        selectDatabases({u"Омега"_s});
        MessageBoxRecorder boxes;
        // The deletion confirmation gets Yes, so the deletion goes through.
        boxes.addAnswer(Platform::IdYes);
        fmAccountsManager->actDeleteAccount->trigger();
        form.btnOK->click();
        // -1 stands for no current database, and GetDBInfo gives null for it.
        QCOMPARE(config.data->ActiveDB, -1);
        QVERIFY(!config.data->GetDBInfo(config.data->ActiveDB));
        QCOMPARE(config.data->Databases.size(), std::size_t(3));
    }

    void cancelChangesNothing()
    {
        Config config;
        config.fill();
        // Copies taken before the form exists, to prove that Cancel leaves the configuration
        // untouched.
        const std::vector<TDBInfo> databases = config.data->Databases;
        const KeyedList accounts = config.data->Accounts;
        TConfigForm form;
        form.show();
        selectDatabases({u"alpha"_s});
        MessageBoxRecorder boxes;
        fmAccountsManager->actDeleteAccount->trigger();
        // Clearing the accounts editor is a second change, and Accept is enabled.
        AccountsEditorForm->ClearAccounts();
        QVERIFY(form.btnOK->isEnabled());
        form.btnCancel->click();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QVERIFY(config.data->Databases == databases);
        QVERIFY(config.data->Accounts == accounts);
        // Cancel does not mark the configuration as configured, whereas Accept does.
        QVERIFY(!config.data->Configured);
        // The next showing starts again from the configuration.
        form.show();
        QCOMPARE(managerRows().size(), 4);
        QCOMPARE(AccountsEditorForm->AccountCount(), 2);
        QVERIFY(!form.btnOK->isEnabled());
        form.reject();
    }

    void addingADatabase()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        whenSettingsOpen([](TfmDBSettings &dialog) {
            // A new description starts from the defaults.
            QVERIFY(dialog.ckbDefGenSettings->isChecked());
            QVERIFY(dialog.edDBDescription->text().isEmpty());
            // The description is typed with surrounding spaces and stored trimmed as Новая.
            acceptWith(dialog, u"  Новая "_s, u"/d/new.fdb"_s);
        });
        fmAccountsManager->actAddAccount->trigger();
        QVERIFY(managerRows().contains(u"Новая"_s));
        QCOMPARE(form.Databases().at(u"Новая"_s).Database, u"/d/new.fdb"_s);
        // acceptWith sets no password, yet the new record carries this one.
        QCOMPARE(form.Databases().at(u"Новая"_s).GetPassword(), u"fernquill"_s);
        QVERIFY(form.btnOK->isEnabled());
        // ApplyChanges writes the working copies without closing the dialog; Новая sorts between
        // alpha and Склад because Н (U+041D) precedes С (U+0421).
        form.ApplyChanges();
        QCOMPARE(descriptions(config.data->Databases),
                 QStringList({u"Zeta"_s, u"alpha"_s, u"Новая"_s, u"Склад"_s, u"склад"_s}));
    }

    void addingAnExistingDescription()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        MessageBoxRecorder boxes;
        // The refusal brings the dialog back with what was typed; cancelled
        // there, nothing is added.
        whenSettingsOpen([](TfmDBSettings &dialog) {
            // Armed inside the first step and before acceptWith, so it is already polling when the
            // refusal reopens the dialog.
            whenSettingsOpen([](TfmDBSettings &again) {
                QCOMPARE(again.edDBDescription->text(), u"alpha"_s);
                QCOMPARE(again.edDatabase->text(), u"/d/other.fdb"_s);
                again.btnCancel->click();
            });
            acceptWith(dialog, u"alpha"_s, u"/d/other.fdb"_s);
        });
        fmAccountsManager->actAddAccount->trigger();
        // Exactly one refusal box: message 73 with the typed description, under the dialog's
        // title.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, FormatMsg(73, u"alpha"_s));
        QCOMPARE(boxes.boxes().first().flags, 0x10u);
        QCOMPARE(boxes.boxes().first().caption, u"Конфигурация программы"_s);
        QCOMPARE(managerRows().size(), 4);
        // The existing alpha keeps its own path; the typed one was not stored anywhere.
        QCOMPARE(form.Databases().at(u"alpha"_s).Database, u"/d/4.fdb"_s);
    }

    void addingCancelled()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        whenSettingsOpen([](TfmDBSettings &dialog) { dialog.btnCancel->click(); });
        fmAccountsManager->actAddAccount->trigger();
        QCOMPARE(managerRows().size(), 4);
        QCOMPARE(form.Databases().size(), std::size_t(4));
    }

    // A description equal to another but for letter case is refused (73);
    // the dialog comes back with the typed values, and another description
    // given there is added with all of them.
    void descriptionsDifferingInCaseOnlyAreRefused()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        MessageBoxRecorder boxes;
        whenSettingsOpen([](TfmDBSettings &dialog) {
            whenSettingsOpen([](TfmDBSettings &again) {
                QCOMPARE(again.edDBDescription->text(), u"ALPHA"_s);
                QCOMPARE(again.edDatabase->text(), u"/d/caps.fdb"_s);
                // Only the description changes in the reopened dialog, so ALPHA-2 keeps the typed
                // path /d/caps.fdb.
                again.edDBDescription->setText(u"ALPHA-2"_s);
                again.btnOKClick();
            });
            acceptWith(dialog, u"ALPHA"_s, u"/d/caps.fdb"_s);
        });
        fmAccountsManager->actAddAccount->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, FormatMsg(73, u"ALPHA"_s));
        // The four loaded rows plus ALPHA-2.
        QCOMPARE(managerRows().size(), 5);
        QVERIFY(!form.Databases().contains(u"ALPHA"_s));
        QCOMPARE(form.Databases().at(u"ALPHA-2"_s).Database, u"/d/caps.fdb"_s);

        // A rename to another description in other letters is refused too.
        selectDatabases({u"Zeta"_s});
        whenSettingsOpen([](TfmDBSettings &dialog) {
            whenSettingsOpen([](TfmDBSettings &again) { again.btnCancel->click(); });
            // alpha-2 differs from the ALPHA-2 just added only in letter case, so the rename is
            // refused.
            acceptWith(dialog, u"alpha-2"_s, u"/d/changed.fdb"_s);
        });
        fmAccountsManager->actChangeAccount->trigger();
        QCOMPARE(boxes.boxes().size(), 2);
        QCOMPARE(boxes.boxes().last().text, FormatMsg(73, u"alpha-2"_s));
        // A refused rename followed by Cancel leaves Zeta as it was.
        QCOMPARE(form.Databases().at(u"Zeta"_s).Database, u"/d/2.fdb"_s);
        QVERIFY(!form.Databases().contains(u"alpha-2"_s));
        QCOMPARE(managerRows().size(), 5);
    }

    void editingADatabase_data()
    {
        QTest::addColumn<QString>("newDescription");
        QTest::addColumn<int>("message");
        QTest::addColumn<QStringList>("rows");
        // message is the expected refusal message number, or -1 for none; rows is the manager's
        // display order after the edit, which differs from the code-point order of Databases().
        QTest::newRow("settings only")
            << u"alpha"_s << -1 << QStringList({u"alpha"_s, u"Zeta"_s, u"Склад"_s, u"склад"_s});
        QTest::newRow("new description")
            << u"beta"_s << -1 << QStringList({u"beta"_s, u"Zeta"_s, u"Склад"_s, u"склад"_s});
        QTest::newRow("description of another")
            << u"Zeta"_s << 73 << QStringList({u"alpha"_s, u"Zeta"_s, u"Склад"_s, u"склад"_s});
        // Renaming alpha to Alpha changes the record's own description and clashes with no other
        // record, so it is accepted.
        QTest::newRow("letter case only")
            << u"Alpha"_s << -1 << QStringList({u"Alpha"_s, u"Zeta"_s, u"Склад"_s, u"склад"_s});
    }

    void editingADatabase()
    {
        QFETCH(QString, newDescription);
        QFETCH(int, message);
        QFETCH(QStringList, rows);
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        selectDatabases({u"alpha"_s});
        MessageBoxRecorder boxes;
        whenSettingsOpen([newDescription, message](TfmDBSettings &dialog) {
            // The dialog opens on alpha's record.
            QCOMPARE(dialog.edDatabase->text(), u"/d/4.fdb"_s);
            // A refused description brings the dialog back; cancel it there.
            if (message > 0)
                whenSettingsOpen([](TfmDBSettings &again) { again.btnCancel->click(); });
            acceptWith(dialog, newDescription, u"/d/changed.fdb"_s);
        });
        fmAccountsManager->actChangeAccount->trigger();
        // The list shows the edited record where alpha was, whatever the outcome.
        QCOMPARE(managerRows(), rows);
        // Even a refused and cancelled rename leaves Accept enabled.
        QVERIFY(form.btnOK->isEnabled());
        if (message > 0) {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().first().text, FormatMsg(73, newDescription));
            // On refusal neither alpha nor the clashing Zeta changes.
            QCOMPARE(form.Databases().at(u"alpha"_s).Database, u"/d/4.fdb"_s);
            QCOMPARE(form.Databases().at(u"Zeta"_s).Database, u"/d/2.fdb"_s);
            return;
        }
        QVERIFY(boxes.boxes().isEmpty());
        // A rename replaces the key and adds none, so the count stays four.
        QCOMPARE(form.Databases().size(), std::size_t(4));
        QCOMPARE(form.Databases().at(newDescription).Database, u"/d/changed.fdb"_s);
        if (newDescription != u"alpha")
            QVERIFY(!form.Databases().contains(u"alpha"_s));
        // The list shows the record as it now is.
        QCOMPARE(form.PropertyValue(u"База данных"_s), u"/d/changed.fdb"_s);
    }

    void editingCancelledStillMarksTheDialog()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        selectDatabases({u"alpha"_s});
        // Rejects the dialog outright, without its Cancel button.
        whenSettingsOpen([](TfmDBSettings &dialog) { dialog.reject(); });
        fmAccountsManager->actChangeAccount->trigger();
        QCOMPARE(form.Databases().at(u"alpha"_s).Database, u"/d/4.fdb"_s);
        // Opening the edit dialog counts as a change even when it is rejected, so Accept is
        // enabled.
        QVERIFY(form.btnOK->isEnabled());
    }

    void deletingOneDatabase_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("left");
        // answer is the recorded reply to the confirmation; left is how many databases remain.
        QTest::newRow("Yes") << int(Platform::IdYes) << 3;
        QTest::newRow("No") << int(Platform::IdNo) << 4;
    }

    void deletingOneDatabase()
    {
        QFETCH(int, answer);
        QFETCH(int, left);
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        selectDatabases({u"Zeta"_s});
        MessageBoxRecorder boxes;
        boxes.addAnswer(answer);
        fmAccountsManager->actDeleteAccount->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        // A single selected row is confirmed with message 83, with these flags and the dialog's
        // title.
        QCOMPARE(boxes.boxes().first().text, Msg(83));
        QCOMPARE(boxes.boxes().first().flags, 0x24u);
        QCOMPARE(boxes.boxes().first().caption, u"Конфигурация программы"_s);
        QCOMPARE(managerRows().size(), left);
        QCOMPARE(int(form.Databases().size()), left);
    }

    // After a deletion the row whose settings are shown is the selected one,
    // and "Изменить" edits that very row.
    void afterDeletionShownAndEditedRowAgree()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        selectDatabases({u"Zeta"_s});
        MessageBoxRecorder boxes;
        boxes.addAnswer(Platform::IdYes);
        fmAccountsManager->actDeleteAccount->trigger();
        // After the deletion one row is selected again, and it is the row whose properties are
        // shown.
        QListWidgetItem *selected = fmAccountsManager->lvwAccounts->FirstSelected();
        QVERIFY(selected);
        QCOMPARE(fmAccountsManager->SelectedCount(), 1);
        const QString shown = selected->text();
        QCOMPARE(form.PropertyValue(u"База данных"_s), form.Databases().at(shown).Database);
        whenSettingsOpen([shown](TfmDBSettings &dialog) {
            QCOMPARE(dialog.edDBDescription->text(), shown);
            dialog.btnCancel->click();
        });
        fmAccountsManager->actChangeAccount->trigger();
        // Opening and cancelling the edit dialog raises no further box.
        QCOMPARE(boxes.boxes().size(), 1);
    }

    void deletingTwoDatabases()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        selectDatabases({u"alpha"_s, u"Zeta"_s});
        MessageBoxRecorder boxes;
        fmAccountsManager->actDeleteAccount->trigger();
        // Once for the two, then once more for the one left selected.
        QCOMPARE(boxes.boxes().size(), 2);
        // The confirmation for two rows (82) ends with a newline, unlike the text for one row
        // (83).
        QCOMPARE(boxes.boxes().at(0).text, Msg(82) + u'\n');
        QCOMPARE(boxes.boxes().at(1).text, Msg(83));
        // Only the Cyrillic descriptions remain, in display order.
        QCOMPARE(managerRows(), QStringList({u"Склад"_s, u"склад"_s}));
    }

    void deletingTheLastDatabaseEmptiesTheProperties()
    {
        Config config;
        // One database only, so it is selected and shown as soon as the form opens.
        config.data->Databases = {database(u"Одна"_s, u"/d/1.fdb"_s)};
        TConfigForm form;
        form.show();
        QCOMPARE(form.PropertyValue(u"База данных"_s), u"/d/1.fdb"_s);
        MessageBoxRecorder boxes;
        fmAccountsManager->actDeleteAccount->trigger();
        // Deleting it leaves no working copies and empties the property values.
        QVERIFY(form.Databases().empty());
        QCOMPARE(form.PropertyValue(u"База данных"_s), QString());
        QCOMPARE(form.PropertyValue(u"Сервер"_s), QString());
        // Applying an empty list still writes it and marks the configuration as configured.
        form.ApplyChanges();
        QVERIFY(config.data->Databases.empty());
        QVERIFY(config.data->Configured);
    }

    void keysFollowThePage()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        // Key events need a window that is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        selectDatabases({u"Zeta"_s});
        MessageBoxRecorder boxes;
        boxes.addAnswer(Platform::IdYes);
        // Ctrl+Delete on the database list runs the manager's delete with its confirmation,
        // answered Yes.
        QTest::keyClick(fmAccountsManager->lvwAccounts, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(managerRows().size(), 3);

        // Esc on the database page does nothing, and never closes the dialog.
        QTest::keyClick(fmAccountsManager->lvwAccounts, Qt::Key_Escape);
        QVERIFY(form.isVisible());

        form.pctlSettings->setCurrentIndex(1);
        // With the accounts page current, shortcuts go to the editor's own action list.
        QCOMPARE(form.ShortCutTarget(), AccountsEditorForm->aclAccountsEditor);
        AccountsEditorForm->lvwAccounts->FindRow(u"admin"_s, Qt::CaseSensitive)->setSelected(true);
        AccountsEditorForm->edAccountPassword->setFocus();
        QTest::keyClicks(AccountsEditorForm->edAccountPassword, u"x"_s);
        // Typing puts the editor into edit state.
        QVERIFY(AccountsEditorForm->EditState());
        QTest::keyClick(AccountsEditorForm->edAccountPassword, Qt::Key_Escape);
        QVERIFY(!AccountsEditorForm->EditState());
        QCOMPARE(AccountsEditorForm->edAccountPassword->text(), u"ad-pass"_s);
        // A second Esc, with no edit pending, still does not close the dialog.
        QTest::keyClick(AccountsEditorForm->edAccountPassword, Qt::Key_Escape);
        QVERIFY(form.isVisible());
        // Ctrl+Delete on the accounts list removes one account and leaves the three databases
        // alone.
        QTest::keyClick(AccountsEditorForm->lvwAccounts, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(AccountsEditorForm->AccountCount(), 1);
        QCOMPARE(managerRows().size(), 3);
        form.reject();
    }

    // In the account fields the editing keys edit the text; they never
    // delete or select accounts.
    void editingKeysStayInTheFields()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.pctlSettings->setCurrentIndex(1);
        AccountsEditorForm->lvwAccounts->FindRow(u"admin"_s, Qt::CaseSensitive)->setSelected(true);
        QLineEdit *name = AccountsEditorForm->edAccountName;
        name->setFocus();
        // Focus may arrive later, so the test waits for it.
        QTRY_VERIFY(name->hasFocus());
        QCOMPARE(name->text(), u"admin"_s);
        MessageBoxRecorder boxes;
        // Ctrl+A selects the field's text, not every account in the list.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(name->selectedText(), u"admin"_s);
        QCOMPARE(AccountsEditorForm->lvwAccounts->selectedItems().size(), 1);
        name->setCursorPosition(0);
        // Ctrl+Delete from the start deletes the word to the right and empties the field; it
        // neither deletes an account nor raises a box.
        QTest::keyClick(name, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(name->text(), QString());
        QCOMPARE(AccountsEditorForm->AccountCount(), 2);
        QVERIFY(boxes.boxes().isEmpty());
        // Esc there still cancels the typing.
        QTest::keyClick(name, Qt::Key_Escape);
        QCOMPARE(name->text(), u"admin"_s);
        form.reject();
    }

    void typingInTheAccountsEnablesAccept()
    {
        Config config;
        config.fill();
        TConfigForm form;
        form.show();
        QVERIFY(!form.btnOK->isEnabled());
        // One character typed in the account name field is enough to enable Accept.
        QTest::keyClicks(AccountsEditorForm->edAccountName, u"n"_s);
        QVERIFY(form.btnOK->isEnabled());
        form.reject();
        // Rejecting discards the change, so the form no longer reports itself modified.
        QVERIFY(!form.Modified());
    }

    // A character the settings file cannot hold is refused where it is
    // typed, with the field named; the file written when the program ends
    // then holds every other change of the session.
    void unstorableTextIsRefusedOnEntry_data()
    {
        // An edit of the settings dialog by name, or the list editor whose
        // first description gets the text.
        QTest::addColumn<QString>("field");
        // field is the object name of a QLineEdit in the settings dialog, or tables or generators
        // for a list editor; caption is the label that the refusal must quote.
        QTest::addColumn<QString>("caption");
        QTest::newRow("description") << u"edDBDescription"_s << u"Описание"_s;
        QTest::newRow("host") << u"edHost"_s << u"Хост"_s;
        QTest::newRow("path") << u"edDatabase"_s << u"Путь / Псевдоним"_s;
        QTest::newRow("script") << u"edSQLscript"_s << u"SQL сценарий"_s;
        QTest::newRow("backup folder") << u"edBackupDir"_s << u"Каталог для хранения копий"_s;
        QTest::newRow("backup file") << u"edBackupFile"_s << u"Имя файла"_s;
        QTest::newRow("table description") << u"tables"_s << u"Описание"_s;
        QTest::newRow("generator description") << u"generators"_s << u"Описание"_s;
    }

    void unstorableTextIsRefusedOnEntry()
    {
        QFETCH(QString, field);
        QFETCH(QString, caption);
        Config config;
        config.fill();
        // Index 3 is alpha in file order; it gets one table and one generator description for the
        // list-editor rows.
        TDBInfo &alpha = config.data->Databases.at(3);
        alpha.Tables = {{u"ORDERS"_s, u"Заказы"_s}};
        alpha.Generators = {{u"GEN_A"_s, u"Номер"_s}};
        // The third character is control code 1, which the refusal text must report by code and
        // position.
        const QString bad = u"xy\x01z"_s;
        const QString good = u"xyz"_s;
        // Lives outside the form's scope, so boxes from the whole session, including the write at
        // exit, are counted.
        MessageBoxRecorder boxes;
        {
            TConfigForm form;
            form.show();
            // An account is added first, so the file written at exit must hold this change next to
            // the refused and corrected one.
            addAccount(form, u"guest"_s, u"g-pass"_s);
            selectDatabases({u"alpha"_s});
            bool refused = false;
            // Captures by reference; the step runs inside the actChangeAccount trigger below,
            // while these locals still exist.
            whenSettingsOpen([&](TfmDBSettings &dialog) {
                TValuesEditorForm *editor = nullptr;
                if (field == u"tables")
                    editor = dialog.TablesEditor();
                else if (field == u"generators")
                    editor = dialog.GnrEditor();
                auto *edit = dialog.findChild<QLineEdit *>(field);
                QVERIFY(editor || edit);
                if (editor) {
                    // The end of an in-place edit of the first description.
                    editor->lvwItemsEdited(0, bad);
                    // The box may come only after the edit call returns, hence the wait; the
                    // refused text is not stored, so the old description stays.
                    QTRY_COMPARE(boxes.boxes().size(), 1);
                    QCOMPARE(editor->GetItemValue(editor->GetItemName(0)),
                             field == u"tables" ? u"Заказы"_s : u"Номер"_s);
                    // The corrected text is taken without another box.
                    editor->lvwItemsEdited(0, good);
                } else {
                    edit->setText(bad);
                    dialog.btnOKClick();
                    // OK is refused and the dialog stays open, with one box so far.
                    QVERIFY(dialog.isVisible());
                    QCOMPARE(boxes.boxes().size(), 1);
                    edit->setText(good);
                }
                const auto &box = boxes.boxes().first();
                QCOMPARE(box.flags, 0x30u);
                QVERIFY2(box.text.contains(u'"' + caption + u'"'), qPrintable(box.text));
                QVERIFY2(box.text.contains(u"управляющий знак с кодом 1 (3-й знак)"_s),
                         qPrintable(box.text));
                refused = true;
                // With the text corrected, OK now closes the dialog.
                dialog.btnOKClick();
                QVERIFY(!dialog.isVisible());
            });
            fmAccountsManager->actChangeAccount->trigger();
            QVERIFY(refused);
            // Accept applies to config.data only; nothing is on disk yet.
            form.btnOK->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        // The program ends: the file is written.
        config.data->SaveOnExit = true;
        // Resetting with SaveOnExit on writes the file, as the end of the program would; the
        // unchanged box count shows that the write raised nothing.
        config.data.reset();
        QCOMPARE(boxes.boxes().size(), 1);
        const QString file = TConfigData::defaultFileName();
        // The control byte must not reach the file.
        QVERIFY(!fileBytes(file).contains('\x01'));
        // A fresh TConfigData reads the file just written, because the default file name still
        // points into the temporary directory.
        TConfigData written;
        written.SaveOnExit = false;
        QCOMPARE(written.GetAccountPassword(u"guest"_s), u"g-pass"_s);
        // Only an edit of the description changes the key; otherwise the record is still alpha.
        const TDBInfo *edited = written.FindDBInfo(field == u"edDBDescription" ? good : u"alpha"_s);
        QVERIFY(edited);
        // Every field is read, but only the one for this row's field is compared.
        const std::map<QString, QString> values = {
            {u"edDBDescription"_s, edited->Description},
            {u"edHost"_s, edited->Server},
            {u"edDatabase"_s, edited->Database},
            {u"edSQLscript"_s, edited->Script},
            {u"edBackupDir"_s, edited->BackupDir},
            {u"edBackupFile"_s, edited->BackupFile},
            {u"tables"_s, edited->Tables.at(u"ORDERS"_s)},
            {u"generators"_s, edited->Generators.at(u"GEN_A"_s)}};
        QCOMPARE(values.at(field), good);
        QCOMPARE(written.Databases.size(), std::size_t(4));
    }

    // "Принять" with nothing changed gives the list back sorted and every
    // password in a fresh stored form: that is no change, and the end of the
    // program leaves the file as it was.
    void acceptingWithoutAChangeWritesNothing()
    {
        Config config;
        config.fill();
        config.data->Databases.pop_back(); // no description twice: the dialog keeps one
        config.data->Configured = true;
        const QString file = TConfigData::defaultFileName();
        // The baseline file is written before the form exists and its bytes are kept.
        QVERIFY(config.data->SaveSettings());
        const QByteArray bytes = fileBytes(file);
        {
            TConfigForm form;
            form.show();
            // DataChanged marks the dialog as changed without touching any value, so Accept
            // applies unchanged copies.
            form.DataChanged();
            form.btnOK->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        QCOMPARE(config.data->Databases.front().Description, u"Zeta"_s); // sorted now
        // Reordering and re-encoding passwords do not count as a change.
        QVERIFY(!config.data->Changed());
        config.data->SaveOnExit = true;
        config.data.reset();
        // The save at the end of the program leaves the file byte for byte as before.
        QCOMPARE(fileBytes(file), bytes);
    }

    // A description read with a character set and a protocol the lists lack
    // (a legacy database's KOI8R, no protocol), edited in another field:
    // only that field changes in the file.
    void editingOneFieldKeepsTheOthers()
    {
        Config config;
        TDBInfo legacy = database(u"Архив"_s, u"/d/legacy.fdb"_s);
        legacy.CharSet = u"KOI8R"_s;
        legacy.Protocol.clear();
        legacy.Dialect = 1;
        // The restore options as "По умолчанию" holds them.
        legacy.RestoreOptions = TRestoreOption::CreateNewDB | TRestoreOption::Replace;
        config.data->Databases = {legacy};
        // Saved first, so the form works from the record as read back.
        QVERIFY(config.data->SaveSettings());
        {
            TConfigForm form;
            form.show();
            selectDatabases({u"Архив"_s});
            whenSettingsOpen([](TfmDBSettings &dialog) {
                // Only the backup file name is edited; the other fields are accepted as the dialog
                // loaded them, including the unlisted character set and the empty protocol.
                dialog.edBackupFile->setText(u"legacy.fbk"_s);
                dialog.btnOKClick();
            });
            fmAccountsManager->actChangeAccount->trigger();
            form.btnOK->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        config.data->SaveOnExit = true;
        config.data.reset();
        TConfigData written;
        written.SaveOnExit = false;
        QCOMPARE(written.Databases.size(), std::size_t(1));
        TDBInfo expected = legacy;
        expected.BackupFile = u"legacy.fbk"_s;
        const TDBInfo &back = written.Databases.front();
        // Passwords are compared decoded, because after acceptance the stored form is a fresh one.
        QCOMPARE(back.GetPassword(), expected.GetPassword());
        QCOMPARE(back.CharSet, u"KOI8R"_s);
        QCOMPARE(back.Protocol, QString());
        // The stored form is copied over so that == checks every other field.
        expected.Password = back.Password;
        QVERIFY(back == expected);
    }

    // An account whose stored password does not decode is listed without a
    // password and goes back into the file as it stands, until the user
    // gives it a new password.
    void undecodableAccountIsKept()
    {
        Config config;
        config.fill();
        // #ZZ starts like an encoded password but does not decode.
        config.data->Accounts.addPair(u"BAD"_s, u"#ZZ"_s);
        const QString file = TConfigData::defaultFileName();
        {
            TConfigForm form;
            form.show();
            // The undecodable account is still listed.
            QVERIFY(AccountsEditorForm->AccountExists(u"BAD"_s));
            addAccount(form, u"guest"_s, u"g-pass"_s);
            form.btnOK->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        // Saved explicitly here, so the file can be read while config.data still exists.
        QVERIFY(config.data->SaveSettings());
        const QByteArray bytes = fileBytes(file);
        // The undecodable value is written back unchanged, next to the newly encoded guest.
        QVERIFY2(bytes.contains("<BAD>#ZZ</BAD>"), bytes.constData());
        QVERIFY(bytes.contains("<guest>#"));
        // BAD keeps its place between the loaded accounts and guest.
        QCOMPARE(config.data->Accounts.names(),
                 QStringList({u"operator"_s, u"admin"_s, u"BAD"_s, u"guest"_s}));

        // Shown again, its fields are empty; a new password replaces it.
        TConfigForm form;
        form.show();
        form.pctlSettings->setCurrentIndex(1);
        // Cleared first, so setCurrentItem selects only BAD and the fields are filled from it.
        AccountsEditorForm->lvwAccounts->clearSelection();
        QListWidgetItem *row =
            AccountsEditorForm->lvwAccounts->FindRow(u"BAD"_s, Qt::CaseSensitive);
        QVERIFY(row);
        AccountsEditorForm->lvwAccounts->setCurrentItem(row);
        QCOMPARE(AccountsEditorForm->edAccountName->text(), u"BAD"_s);
        // With no decodable password, the password field is empty.
        QCOMPARE(AccountsEditorForm->edAccountPassword->text(), QString());
        AccountsEditorForm->edAccountPassword->setText(u"fresh"_s);
        AccountsEditorForm->edAccountPassConfirm->setText(u"fresh"_s);
        AccountsEditorForm->actChangeAccount->trigger();
        form.btnOK->click();
        // The new password replaces the undecodable value with one that decodes.
        QCOMPARE(config.data->GetAccountPassword(u"BAD"_s), u"fresh"_s);
    }
};

// Creates the application object the widgets need and runs every slot of TestConfigForm.
QTEST_MAIN(TestConfigForm)
#include "tst_configform.moc"
