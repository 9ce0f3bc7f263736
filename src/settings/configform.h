#pragma once

#include "common/keyedlist.h"
#include "config/dbinfo.h"

#include <QDialog>
#include <QString>

#include <map>
#include <optional>

class QKeyEvent;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TAccountsEditorForm;
class TActionList;
class TfmAccountsManager;
class TfmDBSettings;

// The dialog "Конфигурация программы": the list of database descriptions and
// the predefined user accounts. Each showing copies the configuration of
// ConfigData into working copies; "Принять" writes them back (the list sorted
// by description), marks the program configured and closes the dialog with
// Accepted; "Отменить" or the close box drop them. The settings file itself
// is written by ConfigData when the program ends.
//
// The main window keeps one instance and opens it with exec():
//     if (ConfigForm->exec() == QDialog::Accepted) { /* menus, status */ }
// Accepted: ConfigData's Databases, Accounts and Configured (true) are new,
// and ActiveDB still denotes the description that was current (renamed, if
// it was), or none (-1) when that one was deleted.
// Rejected: nothing of ConfigData changed.
//
// Descriptions are unique ignoring letter case: an addition or a rename that
// would give a second one is refused (message 73) and the settings dialog
// opens again with what was typed.
class TConfigForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TConfigForm(QWidget *parent = nullptr);
    ~TConfigForm() override;
    TConfigForm(const TConfigForm &) = delete;
    TConfigForm &operator=(const TConfigForm &) = delete;

    bool Modified() const { return FModified; }
    TActionList *ShortCutTarget() const { return FShortCutTarget; }
    // The working copy of the database list, by description in byte order.
    using TDatabaseMap = std::map<QString, TDBInfo, Cp1251Less>;
    const TDatabaseMap &Databases() const { return FDatabases; }

    // Offers a key to the action list of the page shown; true when it took it.
    bool FormShortCut(QKeyEvent *event);

    // The handlers of the children's events and of the controls.
    void PageChange();
    void ApplyChanges();
    void DataChanged();
    void DatabaseChanging(QObject *sender, QString &name, bool &allow);
    void AddDatabase(QObject *sender, QString &name, bool &allow);
    void EditDatabase(QObject *sender, QString &name, bool &allow);
    void DeleteDatabase(QObject *sender, QString &name, bool &allow);
    // Fills the value column for that description; "" empties it.
    void ShowDBProperties(const QString &name);
    // The value shown in the row with that caption, for tests and the curious.
    QString PropertyValue(const QString &caption) const;

    QTabWidget *pctlSettings = nullptr;
    QWidget *tshDatabases = nullptr;
    QWidget *pnlDBManagerDock = nullptr;
    QSplitter *Splitter = nullptr;
    QWidget *pnlDBProperties = nullptr;
    QTreeWidget *lvwDBProperties = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetModified(bool value);
    void LoadConfig();
    // Writes the working copies into ConfigData, all or nothing; false after
    // a reported failure.
    bool SaveConfig();
    // A description other than `*except` equal to `description` ignoring case.
    bool DescriptionTaken(const QString &description, const QString *except) const;
    void FillDatabaseList();
    void AddGroupRow(const QString &caption);
    void AddPropertyRow(const QString &caption);
    int ShowBox(const QString &text, unsigned flags);

    TActionList *FShortCutTarget = nullptr;
    bool FModified = false;
    TDatabaseMap FDatabases;
    // The description that was current when the dialog was shown, followed
    // through renames; empty when no database was current.
    std::optional<QString> FCurrent;
    // Accounts whose stored password does not decode: name=stored form, as
    // read, written back as long as the user gives them no new password.
    KeyedList FUndecodedAccounts;
};

// The configuration dialog of the main window, while it exists.
extern TConfigForm *ConfigForm;
