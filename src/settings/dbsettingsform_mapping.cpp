// How a database description moves into the settings dialog and back.
#include "dbsettingsform.h"

#include "dbsettingsdefaults.h"
#include "gnreditorform.h"
#include "tableseditorform.h"

#include "common/convert.h"
#include "config/logdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Protocols are matched ignoring letter case and blanks, so "NamedPipe" and
// "Named Pipe" both pick the named pipe.
QString protocolKey(const QString &text)
{
    QString key = text.toUpper();
    key.remove(u' ');
    return key;
}

// Items added for a value that the list lacks: they go when the next
// description is loaded.
constexpr int KeptValueRole = Qt::UserRole + 1;

void removeKeptValues(QComboBox *list)
{
    for (int i = list->count() - 1; i >= 0; --i) {
        if (list->itemData(i, KeptValueRole).toBool())
            list->removeItem(i);
    }
}

// Selects the item whose text matches (`key` decides); a value that no item
// has is added as it is and selected, so that it is shown and comes back
// unchanged unless the user picks another one. Selecting from code marks
// nothing modified.
void selectValue(QComboBox *list, const QString &value,
                 const std::function<QString(const QString &)> &key)
{
    for (int i = 0; i < list->count(); ++i) {
        if (key(list->itemText(i)) == key(value)) {
            list->setCurrentIndex(i);
            return;
        }
    }
    list->addItem(value);
    list->setItemData(list->count() - 1, true, KeptValueRole);
    list->setCurrentIndex(list->count() - 1);
}

void selectItem(QComboBox *list, const QString &text)
{
    selectValue(list, text, [](const QString &item) { return item.toUpper(); });
}

void selectProtocol(QComboBox *list, const QString &protocol)
{
    selectValue(list, protocol, protocolKey);
}

QString plainPassword(const TDBInfo &info)
{
    try {
        return info.GetPassword();
    } catch (const EConvertError &error) {
        // A stored password that does not decode is shown as none: the user
        // types it again instead of the dialog failing to open.
        if (LogData)
            LogData->Add(error.message());
        return QString();
    }
}

int numberOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

void loadList(TValuesEditorForm *editor, const TNameMap &entries)
{
    editor->ClearItems();
    for (const auto &[name, description] : entries)
        editor->AddItem(name, description);
}

// Only described entries are kept; the first description of a name wins.
void storeList(const TValuesEditorForm *editor, TNameMap &entries)
{
    for (int i = 0; i < editor->ItemCount(); ++i) {
        const QString name = editor->GetItemName(i);
        const QString description = editor->GetItemValue(name);
        if (!description.isEmpty())
            entries.emplace(name, description);
    }
}

} // namespace

void TfmDBSettings::SetDBInfo(const TDBInfo &info)
{
    // Checking a box or a radio button runs its handler, so the enabling
    // rules and the defaults apply on the way.
    if (info.Server.isEmpty()) {
        rbLocalDB->setChecked(true);
        edHost->setText(DBSettingsDefaults::LocalHost());
    } else {
        rbRemoteDB->setChecked(true);
        edHost->setText(info.Server);
    }
    for (QComboBox *list : {cbProtocol, cbCodePage, cbDialect, cbPageSize})
        removeKeptValues(list);
    selectProtocol(cbProtocol, info.Protocol);
    edDatabase->setText(info.Database);
    edSQLscript->setText(info.Script);
    edDBDescription->setText(info.Description);

    // Every value is shown as the description holds it, also one the lists
    // lack: editing another field must not change the character set its
    // connections use, or its dialect. With "По умолчанию" the box's values
    // stand where the description holds none (a new one).
    ckbDefGenSettings->setChecked(info.Default);
    const QString password = plainPassword(info);
    if (info.Default) {
        edPassword->setText(DBSettingsDefaults::AdminPassword());
        edPassConfirmation->setText(DBSettingsDefaults::AdminPassword());
        cbCodePage->setCurrentIndex(DBSettingsDefaults::CodePageIndex);
        cbDialect->setCurrentIndex(DBSettingsDefaults::DialectIndex);
        cbPageSize->setCurrentIndex(DBSettingsDefaults::PageSizeIndex);
    }
    if (!info.Default || !info.CharSet.isEmpty())
        selectItem(cbCodePage, info.CharSet);
    if (!info.Default || info.Dialect != 0)
        selectItem(cbDialect, QString::number(info.Dialect));
    if (!info.Default || info.PageSize != 0)
        selectItem(cbPageSize, QString::number(info.PageSize));
    if (!info.Default || !password.isEmpty()) {
        edPassword->setText(password);
        edPassConfirmation->setText(password);
    }

    edBackupDir->setText(info.BackupDir);
    edBackupFile->setText(info.BackupFile);
    ckbAddDataTime->setChecked(info.AddDateTime);
    ckbAddDow->setChecked(!info.AddDateTime && info.AddDayOfWeek);
    ckbRestoreLast->setChecked(info.AddDateTime && info.RestoreLast);

    // Options without a box of their own go back as they came.
    FUnshownBackupOptions = info.BackupOptions & TBackupOption::ConvertExtTables;
    ckbDefaultBackupSettings->setChecked(info.BackupDefault);
    if (!info.BackupDefault) {
        const TBackupOptions options = info.BackupOptions;
        ckbIgnoreCheckSum->setChecked(options.testFlag(TBackupOption::IgnoreChecksums));
        chkIgnoreLimbo->setChecked(options.testFlag(TBackupOption::IgnoreLimbo));
        ckbSaveMetadataOnly->setChecked(options.testFlag(TBackupOption::MetadataOnly));
        ckbGarbageCollection->setChecked(!options.testFlag(TBackupOption::NoGarbageCollection));
        ckbBackupOldStyle->setChecked(options.testFlag(TBackupOption::OldMetadataDesc));
        ckbTransportableFormat->setChecked(!options.testFlag(TBackupOption::NonTransportable));
    }

    ckbDefaultRestoreSettings->setChecked(info.RestoreDefault);
    if (!info.RestoreDefault) {
        const TRestoreOptions options = info.RestoreOptions;
        ckbDeactiveIndexs->setChecked(options.testFlag(TRestoreOption::DeactivateIndexes));
        ckbNoShadowCopy->setChecked(options.testFlag(TRestoreOption::NoShadow));
        ckbNoValidateCheck->setChecked(options.testFlag(TRestoreOption::NoValidityCheck));
        ckbOneRelationAtATime->setChecked(options.testFlag(TRestoreOption::OneRelationAtATime));
        ckbCreateNewDB->setChecked(options.testFlag(TRestoreOption::CreateNewDB));
        ckbReplaceDB->setChecked(options.testFlag(TRestoreOption::Replace));
        ckbUseAllSpace->setChecked(options.testFlag(TRestoreOption::UseAllSpace));
    }

    if (FTablesEditor)
        loadList(FTablesEditor, info.Tables);
    if (FGnrEditor)
        loadList(FGnrEditor, info.Generators);
    SetModified(false);
}

TDBInfo TfmDBSettings::GetDBInfo() const
{
    TDBInfo info;
    // A local database has no host: its connection string is the bare path.
    if (!rbLocalDB->isChecked())
        info.Server = edHost->text();
    info.Protocol = cbProtocol->currentText();
    info.Database = edDatabase->text();
    info.Script = edSQLscript->text();
    info.Description = edDBDescription->text();
    info.CharSet = cbCodePage->currentText();
    // Two fields that disagree give no password rather than either of them.
    info.SetPassword(edPassword->text() == edPassConfirmation->text() ? edPassword->text()
                                                                      : QString());
    info.Dialect = numberOf(cbDialect->currentText());
    info.PageSize = numberOf(cbPageSize->currentText());
    info.Default = ckbDefGenSettings->isChecked();

    info.BackupDir = edBackupDir->text();
    info.BackupFile = edBackupFile->text();
    info.AddDateTime = ckbAddDataTime->isChecked();
    info.AddDayOfWeek = ckbAddDow->isChecked();
    info.RestoreLast = ckbAddDataTime->isChecked() && ckbRestoreLast->isChecked();

    TBackupOptions backup = FUnshownBackupOptions;
    backup.setFlag(TBackupOption::IgnoreChecksums, ckbIgnoreCheckSum->isChecked());
    backup.setFlag(TBackupOption::IgnoreLimbo, chkIgnoreLimbo->isChecked());
    backup.setFlag(TBackupOption::MetadataOnly, ckbSaveMetadataOnly->isChecked());
    backup.setFlag(TBackupOption::NoGarbageCollection, !ckbGarbageCollection->isChecked());
    backup.setFlag(TBackupOption::OldMetadataDesc, ckbBackupOldStyle->isChecked());
    backup.setFlag(TBackupOption::NonTransportable, !ckbTransportableFormat->isChecked());
    info.BackupOptions = backup;
    info.BackupDefault = ckbDefaultBackupSettings->isChecked();

    TRestoreOptions restore;
    restore.setFlag(TRestoreOption::DeactivateIndexes, ckbDeactiveIndexs->isChecked());
    restore.setFlag(TRestoreOption::NoShadow, ckbNoShadowCopy->isChecked());
    restore.setFlag(TRestoreOption::NoValidityCheck, ckbNoValidateCheck->isChecked());
    restore.setFlag(TRestoreOption::OneRelationAtATime, ckbOneRelationAtATime->isChecked());
    restore.setFlag(TRestoreOption::CreateNewDB, ckbCreateNewDB->isChecked());
    restore.setFlag(TRestoreOption::Replace, ckbReplaceDB->isChecked());
    restore.setFlag(TRestoreOption::UseAllSpace, ckbUseAllSpace->isChecked());
    info.RestoreOptions = restore;
    info.RestoreDefault = ckbDefaultRestoreSettings->isChecked();

    if (FTablesEditor)
        storeList(FTablesEditor, info.Tables);
    if (FGnrEditor)
        storeList(FGnrEditor, info.Generators);
    return info;
}
