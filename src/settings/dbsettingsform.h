#pragma once

#include "config/dbinfo.h"
#include "platform/filedialog_gui.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TActionList;
class TGnrEditorForm;
class TTablesEditorForm;

// The dialog "Конфигурация базы данных", in which one database description is
// edited: where the database lies and how to reach it, how to create it, how
// its backups are named, the backup and restore options, and the
// descriptions of its tables and generators. The configuration dialog keeps
// one and reuses it: SetDBInfo, exec, and after OK the description field and
// GetDBInfo.
//
// A tree of pages on the left picks the page shown on the right. The tables
// and generators pages show two list editors that are brought in line with
// the database each time their page is picked, using what the dialog holds at
// that moment.
class TfmDBSettings final : public QDialog
{
    Q_OBJECT

public:
    explicit TfmDBSettings(QWidget *parent = nullptr);
    ~TfmDBSettings() override;
    TfmDBSettings(const TfmDBSettings &) = delete;
    TfmDBSettings &operator=(const TfmDBSettings &) = delete;

    // Loads a description into the controls and the two editors; the dialog
    // is not modified afterwards.
    void SetDBInfo(const TDBInfo &info);
    // A new description built from the controls; changes nothing.
    TDBInfo GetDBInfo() const;

    bool Modified() const { return FModified; }
    TTablesEditorForm *TablesEditor() const { return FTablesEditor; }
    TGnrEditorForm *GnrEditor() const { return FGnrEditor; }
    TActionList *ShortCutTarget() const { return FShortCutTarget; }
    // The absolute (depth-first) index of a node of the page tree.
    int NodeIndex(const QTreeWidgetItem *node) const;
    // The node at an absolute index, or null.
    QTreeWidgetItem *NodeAt(int index) const;

    // Offers a key to the action list of the editor shown; true when it took it.
    bool FormShortCut(QKeyEvent *event);

    // The handlers of the controls.
    void DataChanged();
    void tvwParamsListChange(QTreeWidgetItem *node);
    void DBStatusChange(QObject *sender);
    void SetDefaultGeneralSettings();
    void SetDefaultBackupSettings();
    void SetDefaultRestoreSettings();
    void ckbAddDataTimeClick();
    void ckbAddDowClick();
    void OpenFileDB();
    void OpenScriptDB();
    void OpenBackupFile();
    void TestConnection();
    void btnOKClick();

    bool ValidateGeneral();
    bool ValidateBackup();
    bool Validate();

    // The backup file name proposed for a database path or alias.
    static QString ProposedBackupName(const QString &database);

    QWidget *pnlLeft = nullptr;
    QTreeWidget *tvwParamsList = nullptr;
    QSplitter *Splitter = nullptr;
    QStackedWidget *Notebook = nullptr;
    QWidget *pnlDown = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    Platform::FileDialog OpenDialog;

    QLineEdit *edDBDescription = nullptr;
    QRadioButton *rbLocalDB = nullptr;
    QRadioButton *rbRemoteDB = nullptr;
    QLineEdit *edHost = nullptr;
    QComboBox *cbProtocol = nullptr;
    QLineEdit *edDatabase = nullptr;
    QPushButton *btnDatabase = nullptr;
    QLineEdit *edSQLscript = nullptr;
    QPushButton *btnSQLscript = nullptr;
    QLineEdit *edUser = nullptr;
    QLineEdit *edPassword = nullptr;
    QLineEdit *edPassConfirmation = nullptr;
    QPushButton *btnTestConnection = nullptr;
    QComboBox *cbCodePage = nullptr;
    QComboBox *cbDialect = nullptr;
    QComboBox *cbPageSize = nullptr;
    QCheckBox *ckbDefGenSettings = nullptr;

    QLineEdit *edBackupDir = nullptr;
    QLineEdit *edBackupFile = nullptr;
    QPushButton *btnBackupFile = nullptr;
    QCheckBox *ckbAddDataTime = nullptr;
    QCheckBox *ckbAddDow = nullptr;
    QCheckBox *ckbRestoreLast = nullptr;

    QCheckBox *ckbIgnoreCheckSum = nullptr;
    QCheckBox *chkIgnoreLimbo = nullptr;
    QCheckBox *ckbSaveMetadataOnly = nullptr;
    QCheckBox *ckbGarbageCollection = nullptr;
    QCheckBox *ckbBackupOldStyle = nullptr;
    QCheckBox *ckbTransportableFormat = nullptr;
    QCheckBox *ckbDefaultBackupSettings = nullptr;

    QCheckBox *ckbDeactiveIndexs = nullptr;
    QCheckBox *ckbNoShadowCopy = nullptr;
    QCheckBox *ckbNoValidateCheck = nullptr;
    QCheckBox *ckbOneRelationAtATime = nullptr;
    QCheckBox *ckbCreateNewDB = nullptr;
    QCheckBox *ckbReplaceDB = nullptr;
    QCheckBox *ckbUseAllSpace = nullptr;
    QCheckBox *ckbDefaultRestoreSettings = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *BuildGeneralPage();
    QWidget *BuildBackupFilesPage();
    QWidget *BuildBackupPage();
    QWidget *BuildRestorePage();
    void BuildTree();
    void ConnectHandlers();
    void CreateEditors();
    void DockEditor(QWidget *editor, int page);
    void SetModified(bool value);
    bool Warn(int message);
    bool WarnText(const QString &text);
    // Whether the settings file can hold the field's text; warns otherwise.
    bool Storable(QLineEdit *edit, const QString &caption);
    QList<QCheckBox *> BackupBoxes() const;
    QList<QCheckBox *> RestoreBoxes() const;

    bool FModified = false;
    TTablesEditorForm *FTablesEditor = nullptr;
    TGnrEditorForm *FGnrEditor = nullptr;
    TActionList *FShortCutTarget = nullptr;
    // Backup options of the loaded record that no box shows.
    TBackupOptions FUnshownBackupOptions;
};

// The database settings dialog of the configuration dialog, while it exists.
extern TfmDBSettings *fmDBSettings;
