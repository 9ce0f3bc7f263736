// What the controls of the database settings dialog do: their enabling rules,
// the defaults, the file choices, the connection test and the checks on OK.
#include "dbsettingsform.h"

#include "dbsettingsdefaults.h"
#include "describedconnection.h"
#include "trimtext.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "config/storabletext.h"
#include "db/dbdata.h"
#include "db/failurereason.h"
#include "db/waitcursor.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// Where the folder part of a file name ends: after its last separator. Paths
// of a Windows server ("\", a drive's ":") are as welcome as local ones.
qsizetype fileNameStart(const QString &path)
{
    // Example: for "C:\db\a.fdb" the last separator is the "\" at index 5, so the name starts at
    // 6. For "server:alias" the name starts after the colon. A path with no separator gives 0.
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == u'/' || c == u'\\' || c == u':')
            start = i + 1;
    }
    return start;
}

} // namespace

// OK is enabled exactly while the dialog is modified. When the value does not change, nothing is
// done.
void TfmDBSettings::SetModified(bool value)
{
    if (value == FModified)
        return;
    FModified = value;
    btnOK->setEnabled(value);
}

void TfmDBSettings::DataChanged()
{
    SetModified(true);
}

void TfmDBSettings::DBStatusChange(QObject *sender)
{
    // Any sender other than rbRemoteDB, including null, counts as local.
    const bool remote = sender == rbRemoteDB;
    if (!remote)
        edHost->setText(DBSettingsDefaults::LocalHost());
    edHost->setEnabled(remote);
    cbProtocol->setEnabled(remote);
    // This marks the dialog modified even when the switch comes from code, as in the constructor.
    SetModified(true);
}

void TfmDBSettings::SetDefaultGeneralSettings()
{
    // The combo lists are set from code, which emits no activated, so SetModified at the end is
    // what marks those changes.
    const bool defaults = ckbDefGenSettings->isChecked();
    if (defaults) {
        edPassword->setText(DBSettingsDefaults::AdminPassword());
        edPassConfirmation->setText(DBSettingsDefaults::AdminPassword());
        cbCodePage->setCurrentIndex(DBSettingsDefaults::CodePageIndex);
        cbDialect->setCurrentIndex(DBSettingsDefaults::DialectIndex);
        cbPageSize->setCurrentIndex(DBSettingsDefaults::PageSizeIndex);
    }
    // Unchecking keeps the defaults in place, now open to change.
    for (QWidget *control :
         {static_cast<QWidget *>(edPassword), static_cast<QWidget *>(edPassConfirmation),
          static_cast<QWidget *>(cbCodePage), static_cast<QWidget *>(cbDialect),
          static_cast<QWidget *>(cbPageSize)})
        control->setEnabled(!defaults);
    SetModified(true);
}

// This runs on checking and on unchecking. Either way the boxes are reset to the defaults:
// checksums, limbo, metadata-only and old style off; garbage collection and transportable format
// on. Only their enabling depends on the default box.
void TfmDBSettings::SetDefaultBackupSettings()
{
    // The boxes whose state changes mark the dialog modified themselves.
    ckbIgnoreCheckSum->setChecked(false);
    chkIgnoreLimbo->setChecked(false);
    ckbSaveMetadataOnly->setChecked(false);
    ckbBackupOldStyle->setChecked(false);
    ckbGarbageCollection->setChecked(true);
    ckbTransportableFormat->setChecked(true);
    const bool open = !ckbDefaultBackupSettings->isChecked();
    for (QCheckBox *box : BackupBoxes())
        box->setEnabled(open);
}

// As for backup: indexes, shadows, constraints, one-table-at-a-time and full pages off; create new
// and replace on. Only the enabling follows the default box.
void TfmDBSettings::SetDefaultRestoreSettings()
{
    ckbDeactiveIndexs->setChecked(false);
    ckbNoShadowCopy->setChecked(false);
    ckbNoValidateCheck->setChecked(false);
    ckbOneRelationAtATime->setChecked(false);
    ckbUseAllSpace->setChecked(false);
    ckbCreateNewDB->setChecked(true);
    ckbReplaceDB->setChecked(true);
    const bool open = !ckbDefaultRestoreSettings->isChecked();
    for (QCheckBox *box : RestoreBoxes())
        box->setEnabled(open);
}

void TfmDBSettings::ckbAddDataTimeClick()
{
    // Date and time exclude the day of the week; only dated copies can be
    // told apart by age, so only they offer the newest one for restoring.
    const bool dated = ckbAddDataTime->isChecked();
    // Unchecking the day box calls ckbAddDowClick, which only marks the dialog modified when the
    // box is being cleared.
    if (dated)
        ckbAddDow->setChecked(false);
    SetModified(true);
    ckbRestoreLast->setEnabled(dated);
    if (!dated)
        ckbRestoreLast->setChecked(false);
}

void TfmDBSettings::ckbAddDowClick()
{
    // Clearing the date box calls ckbAddDataTimeClick, which also disables restore-last. So the
    // two naming boxes are never checked together.
    if (ckbAddDow->isChecked()) {
        ckbRestoreLast->setChecked(false);
        ckbAddDataTime->setChecked(false);
    }
    SetModified(true);
}

void TfmDBSettings::OpenFileDB()
{
    OpenDialog.Title = Msg(58);
    OpenDialog.Filter = u"Файлы баз данных|*.ib;*.gdb;*.fdb|Файлы Interbase 6.x|*.gdb|"
                        "Файлы Interbase 7.x|*.ib|Файлы Firebird|*.fdb|Все файлы|*.*"_s;
    // The file need not exist, so the name of a database still to be created can be chosen.
    OpenDialog.FileMustExist = false;
    if (OpenDialog.Execute(this))
        edDatabase->setText(OpenDialog.FileName);
}

void TfmDBSettings::OpenScriptDB()
{
    OpenDialog.Title = Msg(69);
    OpenDialog.Filter = u"SQL сценарий|*.sql|Все файлы|*.*"_s;
    // The script must be an existing file.
    OpenDialog.FileMustExist = true;
    if (OpenDialog.Execute(this))
        edSQLscript->setText(OpenDialog.FileName);
}

// Examples: "C:\db\shop.fdb" gives "shop.FBK", "shop.Ib" gives "shop.IBK", and "alias" (no dot)
// gives "alias.BKP". A path ending in a separator has an empty name and comes back unchanged.
QString TfmDBSettings::ProposedBackupName(const QString &database)
{
    const QString name = database.mid(fileNameStart(database));
    if (name.isEmpty())
        return database;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The extension is compared in upper case, so ".fdb", ".FDB" and ".Fdb" all match.
    const QString extension = dot >= 0 ? name.mid(dot).toUpper() : QString();
    QString backupExtension = u".BKP"_s;
    if (extension == u".IB")
        backupExtension = u".IBK"_s;
    else if (extension == u".GDB")
        backupExtension = u".GBK"_s;
    else if (extension == u".FDB")
        backupExtension = u".FBK"_s;
    return (dot >= 0 ? name.left(dot) : name) + backupExtension;
}

void TfmDBSettings::OpenBackupFile()
{
    OpenDialog.Title = Msg(58);
    OpenDialog.Filter =
        u"Файлы резервных копий БД|*.ibk;*.gbk;*.fbk|Файлы резервных копий Interbase 6.x|*.gbk|"
        "Файлы резервных копий Interbase 7.x|*.ibk|Файлы резервных копий Firebird|*.fbk|"
        "Все файлы|*.*"_s;
    OpenDialog.FileMustExist = false;
    // The proposal is a bare file name; the folder of the database is not kept in it.
    OpenDialog.FileName = ProposedBackupName(edDatabase->text());
    if (!OpenDialog.Execute(this))
        return;
    const QString chosen = OpenDialog.FileName;
    const qsizetype split = fileNameStart(chosen);
    // The folder keeps its trailing separator, and the file field gets the rest. For example,
    // "D:\bk\shop.FBK" gives "D:\bk\" and "shop.FBK".
    edBackupDir->setText(chosen.left(split));
    edBackupFile->setText(chosen.mid(split));
}

void TfmDBSettings::TestConnection()
{
    // Stops with a warning when the password, host or database fields would be refused on OK.
    if (!ValidateGeneral())
        return;
    // Exactly what the operations will use: the description being edited,
    // with its connection string, character set and dialect.
    TDBInfo info = GetDBInfo();
    // A dialect of 0 means the list shows no number.
    if (info.Dialect == 0)
        info.Dialect = DBSettingsDefaults::TestDialect;
    bool connected = false;
    QString reason;
    {
        TWaitCursor wait;
        wait.SetHourGlassCursor();
        // A server that stops answering after the connect is given up (its
        // connection shut) within the bound.
        const ServerWatch::TWatch watch(ServerWatch::serviceManagerOf(info.GetDatabaseName()),
                                        u"SYSDBA"_s, edPassword->text());
        TIBDatabase database;
        // Only EIBError is caught. Its message is logged and turned into the reason shown to the
        // user.
        try {
            OpenDescribedDatabase(database, info, edPassword->text(),
                                  TDBData::ConnectTimeoutSeconds);
            connected = true;
        } catch (const EIBError &error) {
            if (LogData)
                LogData->Add(error.message());
            reason = FailureReason(error);
        }
        // Closed whether or not the connect succeeded.
        database.Close();
        // The block ends here, so the watch and the wait cursor are gone before the message box
        // appears.
        wait.RestoreScreenCursor();
    }
    if (connected)
        Platform::messageBox(Msg(21), windowTitle(), Platform::MbIconInformation);
    else
        Platform::messageBox(WithReason(Msg(20), reason), windowTitle(), Platform::MbIconError);
}

// Always returns false, so a check can write return Warn(n) to warn and fail in one step.
bool TfmDBSettings::Warn(int message)
{
    return WarnText(Msg(message));
}

bool TfmDBSettings::WarnText(const QString &text)
{
    Platform::messageBox(text, windowTitle(), Platform::MbIconWarning);
    return false;
}

bool TfmDBSettings::ValidateGeneral()
{
    const QString password = TrimField(edPassword);
    const QString confirmation = TrimField(edPassConfirmation);
    // The checks run in order, and the first failure warns and stops. Both passwords empty gives
    // 8, a mismatch gives 7, then the password must be storable.
    if (password.isEmpty() && confirmation.isEmpty())
        return Warn(8);
    if (password != confirmation)
        return Warn(7);
    if (!StorableText::isPassword(password))
        return WarnText(StorableText::passwordRefusal(password));
    // An empty host is refused only for a remote database. The host is still checked for
    // storability when local, since it then holds localhost.
    if (TrimField(edHost).isEmpty() && rbRemoteDB->isChecked())
        return Warn(9);
    if (!Storable(edHost, u"Хост"_s))
        return false;
    if (TrimField(edDatabase).isEmpty())
        return Warn(11);
    return Storable(edDatabase, u"Путь / Псевдоним"_s);
}

bool TfmDBSettings::ValidateBackup()
{
    // Both the folder and the file name are required, each also checked for storability.
    if (TrimField(edBackupDir).isEmpty())
        return Warn(2);
    if (!Storable(edBackupDir, u"Каталог для хранения копий"_s))
        return false;
    if (TrimField(edBackupFile).isEmpty())
        return Warn(3);
    return Storable(edBackupFile, u"Имя файла"_s);
}

bool TfmDBSettings::Storable(QLineEdit *edit, const QString &caption)
{
    // Refused here, not at the end of the session: the file written at exit
    // would fail on this one text and keep none of the session's changes.
    if (!StorableText::isText(edit->text()))
        return WarnText(StorableText::textRefusal(caption, edit->text()));
    // The length is checked only after the content has passed.
    if (edit->text().size() > StorableText::MaxTextLength)
        return WarnText(StorableText::lengthRefusal(caption, edit->text().size()));
    return true;
}

bool TfmDBSettings::Validate()
{
    // Order: description, general fields, SQL script, then backup naming. The script may be empty
    // but must be storable. && stops at the first failure, so one OK shows at most one warning.
    if (TrimField(edDBDescription).isEmpty())
        return Warn(59);
    if (!Storable(edDBDescription, u"Описание"_s))
        return false;
    if (!ValidateGeneral())
        return false;
    return Storable(edSQLscript, u"SQL сценарий"_s) && ValidateBackup();
}

void TfmDBSettings::btnOKClick()
{
    // When a check fails, the dialog stays open with its edits.
    if (Validate())
        accept();
}
