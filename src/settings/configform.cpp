/*
 * Builds the configuration dialog, with two tabs and two buttons (Принять, Отменить). The database
 * tab holds the embedded account manager above a read-only property list, and the second tab holds
 * the accounts editor. Every showing caused by the program reloads working copies from ConfigData:
 * FDatabases, FCurrent, FUndecodedAccounts and the accounts editor's entries. The manager's add,
 * edit, delete and select requests change FDatabases through the settings dialog fmDBSettings. A
 * change in either child sets FModified, which enables Принять. Принять runs SaveConfig, which
 * builds the new lists aside and swaps them into ConfigData only when all of them were built.
 */
#include "configform.h"

#include "accountseditorform.h"
#include "accountsmanager.h"
#include "actionlist.h"
#include "dbproperties.h"
#include "dbsettingsdefaults.h"
#include "dbsettingsform.h"
#include "shortcuthook.h"

#include "common/convert.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/logdata.h"
#include "config/password.h"
#include "db/dbthread.h"
#include "platform/elide_gui.h"
#include "platform/messagebox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

// Set by the first dialog constructed and cleared only by that dialog's destructor; later
// instances leave it alone.
TConfigForm *ConfigForm = nullptr;

namespace {

// While LogData is null, messages are dropped rather than logged.
void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

} // namespace

TConfigForm::TConfigForm(QWidget *parent)
    : QDialog(parent)
{
    if (!ConfigForm)
        ConfigForm = this;
    setObjectName(u"ConfigForm"_s);
    setWindowTitle(u"Конфигурация программы"_s);

    pctlSettings = new QTabWidget(this);
    pctlSettings->setObjectName(u"pctlSettings"_s);
    // Created without a parent; addTab reparents the page to the tab widget.
    tshDatabases = new QWidget;
    tshDatabases->setObjectName(u"tshDatabases"_s);
    pctlSettings->addTab(tshDatabases, u"Базы данных"_s);

    Splitter = new QSplitter(Qt::Vertical, tshDatabases);
    Splitter->setObjectName(u"Splitter"_s);
    // Neither pane can be collapsed to nothing by dragging the splitter handle.
    Splitter->setChildrenCollapsible(false);
    pnlDBManagerDock = new QWidget;
    pnlDBManagerDock->setObjectName(u"pnlDBManagerDock"_s);
    pnlDBManagerDock->setMinimumHeight(1);
    auto *dockLayout = new QVBoxLayout(pnlDBManagerDock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    pnlDBProperties = new QWidget;
    pnlDBProperties->setObjectName(u"pnlDBProperties"_s);
    pnlDBProperties->setMinimumHeight(1);
    lvwDBProperties = new QTreeWidget(pnlDBProperties);
    lvwDBProperties->setObjectName(u"lvwDBProperties"_s);
    auto *propertiesLayout = new QVBoxLayout(pnlDBProperties);
    propertiesLayout->setContentsMargins(0, 0, 0, 0);
    propertiesLayout->addWidget(lvwDBProperties);
    Splitter->addWidget(pnlDBManagerDock);
    Splitter->addWidget(pnlDBProperties);
    auto *pageLayout = new QVBoxLayout(tshDatabases);
    pageLayout->addWidget(Splitter);

    lvwDBProperties->setColumnCount(2);
    lvwDBProperties->setHeaderLabels({u"Параметр"_s, u"Значение"_s});
    lvwDBProperties->setRootIsDecorated(false);
    lvwDBProperties->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwDBProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwDBProperties->header()->setSectionsClickable(false);
    lvwDBProperties->header()->setStretchLastSection(true);
    // Paths lose their middle, and show whole as a tooltip.
    Platform::elideWithToolTips(lvwDBProperties, Qt::ElideMiddle);
    // The caption column starts 230 pixels wide; the value column takes the rest, because the last
    // section stretches.
    lvwDBProperties->header()->resizeSection(0, 230);
    // The read-only list is painted in the button colour instead of the usual editable base
    // colour.
    QPalette face = lvwDBProperties->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    lvwDBProperties->setPalette(face);

    btnOK = new QPushButton(u"Принять"_s, this);
    btnOK->setObjectName(u"btnOK"_s);
    btnCancel = new QPushButton(u"Отменить"_s, this);
    btnCancel->setObjectName(u"btnCancel"_s);
    // Enter in a field must not end the dialog, nor Esc (see keyPressEvent).
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pctlSettings, 1);
    layout->addLayout(buttons);

    try {
        AccountsEditorForm = new TAccountsEditorForm;
        fmAccountsManager = new TfmAccountsManager;
        fmDBSettings = new TfmDBSettings(this);
    } catch (const std::bad_alloc &) {
        // The start-up of the main window reports it and ends the program.
        logLine(Msg(102));
        throw;
    }

    // Any change in the accounts editor marks the whole dialog modified, which enables Принять.
    AccountsEditorForm->OnStateChange = [this](QObject *) { DataChanged(); };
    AccountsEditorForm->FSettingsFileRules = true;
    // An account whose stored password does not decode is listed without a
    // password: no typed password is ever empty, so the empty mark tells it
    // apart until the user gives it a new one.
    AccountsEditorForm->FPasswordMark = QString();
    AccountsEditorForm->setWindowTitle(u"Пользователи"_s);
    pctlSettings->addTab(AccountsEditorForm, AccountsEditorForm->windowTitle());

    fmAccountsManager->OnStateChange = [this](QObject *) { DataChanged(); };
    // Each manager request goes to a handler of this dialog, which may rewrite name and answers
    // through allow.
    fmAccountsManager->OnAccountChanging = [this](QObject *sender, QString &name, bool &allow) {
        DatabaseChanging(sender, name, allow);
    };
    fmAccountsManager->OnAccountAddition = [this](QObject *sender, QString &name, bool &allow) {
        AddDatabase(sender, name, allow);
    };
    fmAccountsManager->OnAccountEditing = [this](QObject *sender, QString &name, bool &allow) {
        EditDatabase(sender, name, allow);
    };
    fmAccountsManager->OnAccountDeleting = [this](QObject *sender, QString &name, bool &allow) {
        DeleteDatabase(sender, name, allow);
    };
    // Reparenting puts the manager inside the upper pane of the splitter, above the property list.
    fmAccountsManager->setParent(pnlDBManagerDock);
    dockLayout->addWidget(fmAccountsManager);

    // One row per entry of DBPropertyRows, in its order; entries without a value function become
    // bold group headings.
    for (const TDBPropertyRow &row : DBPropertyRows()) {
        if (row.value)
            AddPropertyRow(row.caption);
        else
            AddGroupRow(row.caption);
    }

    connect(pctlSettings, &QTabWidget::currentChanged, this, &TConfigForm::PageChange);
    connect(btnOK, &QPushButton::clicked, this, &TConfigForm::ApplyChanges);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Keys reach FormShortCut through the hook rather than through Qt's own shortcuts, because the
    // action lists are attached to no widget.
    new TShortCutHook(this, [this](QKeyEvent *event) { return FormShortCut(event); });

    // The databases page is already current (it was the first tab added, before the connect), so
    // no currentChanged arrives and PageChange must set the key target itself.
    pctlSettings->setCurrentWidget(tshDatabases);
    PageChange();
    // FModified is still false here, so Принять starts disabled.
    btnOK->setEnabled(FModified);
}

// The children are deleted explicitly while the dialog still exists; each one leaves its parent
// when deleted, so the QDialog destructor does not delete it a second time.
TConfigForm::~TConfigForm()
{
    delete AccountsEditorForm;
    AccountsEditorForm = nullptr;
    delete fmAccountsManager;
    fmAccountsManager = nullptr;
    delete fmDBSettings;
    fmDBSettings = nullptr;
    FShortCutTarget = nullptr;
    if (ConfigForm == this)
        ConfigForm = nullptr;
}

// ---- property list

void TConfigForm::AddGroupRow(const QString &caption)
{
    // A heading is framed by two blank rows. ShowDBProperties matches rows by caption, so these
    // rows get no value as long as no valued row has an empty caption or a heading's caption.
    new QTreeWidgetItem(lvwDBProperties, {QString()});
    auto *header = new QTreeWidgetItem(lvwDBProperties, {caption});
    QFont bold = header->font(0);
    bold.setBold(true);
    header->setFont(0, bold);
    new QTreeWidgetItem(lvwDBProperties, {QString()});
}

void TConfigForm::AddPropertyRow(const QString &caption)
{
    // The value column starts empty; ShowDBProperties fills it.
    new QTreeWidgetItem(lvwDBProperties, {caption, QString()});
}

void TConfigForm::ShowDBProperties(const QString &name)
{
    // An empty name or an unknown description clears every value cell.
    const auto found = name.isEmpty() ? FDatabases.end() : FDatabases.find(name);
    for (const TDBPropertyRow &row : DBPropertyRows()) {
        if (!row.value)
            continue;
        const QString value = found == FDatabases.end() ? QString() : row.value(found->second);
        // Rows are found by caption, not by position, so every row bearing that caption gets the
        // value.
        for (int i = 0; i < lvwDBProperties->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = lvwDBProperties->topLevelItem(i);
            if (item->text(0) == row.caption)
                item->setText(1, value);
        }
    }
}

// Returns the first matching row's value, or an empty string when no row has that caption.
QString TConfigForm::PropertyValue(const QString &caption) const
{
    for (int i = 0; i < lvwDBProperties->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvwDBProperties->topLevelItem(i);
        if (item->text(0) == caption)
            return item->text(1);
    }
    return {};
}

// ---- showing, closing, keys

void TConfigForm::showEvent(QShowEvent *event)
{
    // Only showings caused by the program reload the copies. A spontaneous one from the window
    // system, such as restoring a minimised window, keeps what the user has typed.
    if (!event->spontaneous()) {
        LoadConfig();
        FillDatabaseList();
        // The freshly loaded copies count as unmodified, for the dialog and for the accounts
        // editor alike.
        SetModified(false);
        AccountsEditorForm->SetModified(FModified);
    }
    QDialog::showEvent(event);
}

void TConfigForm::done(int result)
{
    // Accepting, rejecting and the close box all pass here, so each closing clears the modified
    // state and disables Принять.
    SetModified(false);
    QDialog::done(result);
}

void TConfigForm::keyPressEvent(QKeyEvent *event)
{
    // Esc belongs to the account editor's Cancel; it never ends the dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TConfigForm::PageChange()
{
    // The key target follows the visible page, so a shortcut reaches only the editor the user
    // sees.
    if (pctlSettings->currentWidget() == AccountsEditorForm) {
        FShortCutTarget = AccountsEditorForm->aclAccountsEditor;
    } else if (pctlSettings->currentWidget() == tshDatabases) {
        FShortCutTarget = fmAccountsManager->aclAccountsEditor;
        fmAccountsManager->show();
    }
}

bool TConfigForm::FormShortCut(QKeyEvent *event)
{
    // Before any page has set a target, no key is taken.
    return FShortCutTarget && FShortCutTarget->IsShortCut(*event);
}

// ---- modified state

void TConfigForm::SetModified(bool value)
{
    // An unchanged state leaves btnOK untouched.
    if (value == FModified)
        return;
    FModified = value;
    btnOK->setEnabled(value);
}

void TConfigForm::DataChanged()
{
    SetModified(true);
}

// ---- working copies

void TConfigForm::LoadConfig()
{
    // Both copies are emptied first, so a missing ConfigData leaves an empty list and no current
    // database.
    FDatabases.clear();
    FCurrent.reset();
    if (!ConfigData)
        return;
    // FCurrent stays empty when GetDBInfo finds no database for ActiveDB.
    if (const TDBInfo *current = ConfigData->GetDBInfo(ConfigData->ActiveDB))
        FCurrent = current->Description;
    try {
        // A description met twice keeps its first record.
        for (const TDBInfo &info : ConfigData->Databases)
            FDatabases.emplace(info.Description, info);
    } catch (const std::exception &error) {
        logLine(QString::fromUtf8(error.what()));
    }

    // The accounts editor and FUndecodedAccounts are rebuilt together from ConfigData's accounts
    // on every load.
    AccountsEditorForm->ClearAccounts();
    FUndecodedAccounts.clear();
    for (const QString &name : ConfigData->Accounts.names()) {
        QString password;
        try {
            password = ConfigData->GetAccountPassword(name);
        } catch (const EConvertError &error) {
            // A password that does not decode cannot be shown or used, but
            // the account is the user's: it stays listed, and its line goes
            // back into the file as it stands unless the user changes it.
            logLine(error.message());
            // A name already in the editor is neither recorded nor listed again.
            if (!AccountsEditorForm->AccountExists(name)) {
                FUndecodedAccounts.addPair(name, ConfigData->Accounts.value(name));
                AccountsEditorForm->AddAccountName(name);
            }
            continue;
        }
        AccountsEditorForm->AddAccountEntry(name, password);
    }
}

// The manager lists the descriptions in FDatabases' sort order. A failure is only logged, and the
// list then holds what was added before it.
void TConfigForm::FillDatabaseList()
{
    try {
        fmAccountsManager->ClearAccounts();
        for (const auto &entry : FDatabases)
            fmAccountsManager->AddAccountName(entry.first);
    } catch (const std::exception &error) {
        logLine(QString::fromUtf8(error.what()));
    }
}

bool TConfigForm::SaveConfig()
{
    if (!ConfigData)
        return true;
    // Everything is built aside first; ConfigData changes only once all of
    // it is there, so a failure leaves it exactly as it was.
    try {
        std::vector<TDBInfo> databases;
        databases.reserve(FDatabases.size());
        // Without a current description, ActiveDB is kept as it was.
        int active = ConfigData->ActiveDB;
        if (FCurrent) {
            // The current description keeps being current wherever the
            // sorting puts it; once deleted, no database is current.
            active = -1;
            // Example: with B current and A also present, the map yields A then B, so B's index 1
            // becomes active.
            for (const auto &entry : FDatabases) {
                if (entry.first == *FCurrent)
                    active = int(databases.size());
                databases.push_back(entry.second);
            }
        } else {
            for (const auto &entry : FDatabases)
                databases.push_back(entry.second);
        }

        // Accounts are rebuilt from the editor. A typed password is scrambled. An empty one keeps
        // an undecoded account's stored form. An empty password on any other account leaves that
        // account out.
        KeyedList accounts;
        QStringList names;
        AccountsEditorForm->GetAccountNames(&names);
        for (const QString &name : std::as_const(names)) {
            const QString password = AccountsEditorForm->GetAccountPassword(name);
            if (name.isEmpty())
                continue;
            if (!password.isEmpty())
                accounts.addPair(name, ScramblePassword(password));
            else if (FUndecodedAccounts.containsName(name))
                accounts.addPair(name, FUndecodedAccounts.value(name));
        }

        ConfigData->Databases.swap(databases);
        std::swap(ConfigData->Accounts, accounts);
        ConfigData->ActiveDB = active;
        // Configured becomes true on every successful save, even when nothing changed.
        ConfigData->Configured = true;
    } catch (const std::bad_alloc &) {
        // An allocation failure is reported as message 102 rather than by the exception's own
        // text.
        logLine(Msg(102));
        ShowBox(Msg(102), Platform::MbIconError);
        return false;
    } catch (const std::exception &error) {
        const QString text = ExceptionText(error);
        logLine(text);
        ShowBox(text, Platform::MbIconError);
        return false;
    }
    return true;
}

void TConfigForm::ApplyChanges()
{
    // A failed save leaves the dialog open, with its working copies and Принять still enabled.
    if (!SaveConfig())
        return;
    SetModified(false);
    accept();
}

// ---- the manager's requests

int TConfigForm::ShowBox(const QString &text, unsigned flags)
{
    // Message boxes carry the dialog's title.
    return Platform::messageBox(text, windowTitle(), flags);
}

void TConfigForm::DatabaseChanging(QObject *, QString &name, bool &)
{
    // Selecting a description in the manager only shows its properties.
    ShowDBProperties(name);
}

bool TConfigForm::DescriptionTaken(const QString &description, const QString *except) const
{
    // A linear scan, because the map orders by Cp1251Less, not ignoring case. except is compared
    // exactly, so only the entry under that exact key is skipped.
    for (const auto &entry : FDatabases) {
        if (except && entry.first == *except)
            continue;
        if (entry.first.compare(description, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void TConfigForm::AddDatabase(QObject *, QString &name, bool &allow)
{
    try {
        // The settings dialog starts from a fresh default description.
        fmDBSettings->SetDBInfo(DBSettingsDefaults::NewDescription());
        // A description that is taken is refused and the dialog comes back
        // with everything typed, until the user picks another one or cancels.
        for (;;) {
            if (fmDBSettings->exec() != QDialog::Accepted) {
                allow = false;
                return;
            }
            // The manager gets the description as typed as the name of its new row.
            name = fmDBSettings->edDBDescription->text();
            if (!DescriptionTaken(name, nullptr))
                break;
            ShowBox(FormatMsg(73, name), Platform::MbIconError);
        }
        FDatabases.emplace(name, fmDBSettings->GetDBInfo());
        allow = true;
    } catch (const std::exception &error) {
        // Nothing was added, so the list must not show a row for it either.
        logLine(QString::fromUtf8(error.what()));
        allow = false;
    }
}

void TConfigForm::EditDatabase(QObject *, QString &name, bool &allow)
{
    // A name the map does not hold is refused without opening the dialog.
    const auto found = FDatabases.find(name);
    if (found == FDatabases.end()) {
        allow = false;
        return;
    }
    fmDBSettings->SetDBInfo(found->second);
    TDBInfo info;
    for (;;) {
        if (fmDBSettings->exec() != QDialog::Accepted) {
            allow = false;
            return;
        }
        info = fmDBSettings->GetDBInfo();
        // Its own description, in another letter case too, stays allowed.
        if (!DescriptionTaken(info.Description, &name))
            break;
        ShowBox(FormatMsg(73, info.Description), Platform::MbIconError);
    }
    const QString description = info.Description;
    // With the description unchanged, the record is replaced in place under its key.
    if (description == name) {
        found->second = std::move(info);
        return;
    }
    // A rename inserts the new key before erasing the old one, then carries FCurrent and the
    // manager's name along. Example: renaming current "Main" to "MAIN" passes DescriptionTaken
    // (its own entry is skipped), stores "MAIN", and erases "Main". FCurrent becomes "MAIN".
    FDatabases.emplace(description, std::move(info));
    FDatabases.erase(name);
    if (FCurrent && *FCurrent == name)
        FCurrent = description;
    name = description;
    allow = true;
}

void TConfigForm::DeleteDatabase(QObject *, QString &name, bool &allow)
{
    // Confirmation is asked only when exactly one entry is selected; with any other count the
    // deletion goes ahead unasked.
    if (fmAccountsManager->SelectedCount() == 1 &&
        ShowBox(Msg(83), Platform::MbYesNo | Platform::MbIconQuestion) != Platform::IdYes) {
        allow = false;
        return;
    }
    // Erasing a name the map does not hold refuses the deletion.
    if (FDatabases.erase(name) == 0) {
        allow = false;
        return;
    }
    // FCurrent is kept even when its description is deleted, and SaveConfig then finds no match
    // and stores ActiveDB -1. With the last description gone, the value cells are cleared.
    if (FDatabases.empty())
        ShowDBProperties(QString());
}
