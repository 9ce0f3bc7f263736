/*
 * Tests the TfmDBSettings dialog, which shows a TDBInfo database description for editing.
 * SetDBInfo loads a record into the widgets, GetDBInfo builds one back from them, and Validate or
 * btnOKClick checks and trims the fields before the dialog is accepted. Message boxes and file
 * dialogs are captured by MessageBoxRecorder and FileDialogRecorder, so each test reads what would
 * have been shown and can script the answers. completeInfo gives a record that passes every check,
 * and compareInfo compares two records while ignoring how the password is stored.
 */
#include "common/messages.h"
#include "config/configdata.h"
#include "config/settingsfile.h"
#include "config/storabletext.h"
#include "platform/filedialog_gui.h"
#include "platform/messagebox.h"
#include "settings/actionlist.h"
#include "settings/dbsettingsdefaults.h"
#include "settings/dbsettingsform.h"
#include "settings/gnreditorform.h"
#include "settings/tableseditorform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

// Registers the option enums so they can serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(TBackupOption)
Q_DECLARE_METATYPE(TRestoreOption)

namespace {

// A description that passes every check, with no default settings.
TDBInfo completeInfo()
{
    // A non-empty Server makes the database remote; Default, BackupDefault and RestoreDefault set
    // to false leave every box free to show the record's own values.
    TDBInfo info;
    info.Server = u"srv"_s;
    info.Protocol = u"SPX"_s;
    info.Database = u"/data/base.fdb"_s;
    info.Script = u"/data/create.sql"_s;
    info.Description = u"Основная"_s;
    info.CharSet = u"UTF8"_s;
    info.Dialect = 1;
    info.PageSize = 8192;
    info.Default = false;
    info.SetPassword(u"secret"_s);
    info.BackupDir = u"/backup/"_s;
    info.BackupFile = u"base.fbk"_s;
    info.AddDateTime = true;
    info.RestoreLast = true;
    info.BackupDefault = false;
    info.BackupOptions = TBackupOption::IgnoreLimbo | TBackupOption::OldMetadataDesc;
    info.RestoreDefault = false;
    info.RestoreOptions = TRestoreOption::NoShadow | TRestoreOption::UseAllSpace;
    info.Tables = {{u"ORDERS"_s, u"Заказы"_s}, {u"CLIENTS"_s, u"Клиенты"_s}};
    info.Generators = {{u"GEN_ORDERS"_s, u"Номер заказа"_s}};
    return info;
}

// The record as it comes back, with the password compared in plain form
// (every stored form draws a fresh mask).
void compareInfo(const TDBInfo &actual, const TDBInfo &expected)
{
    // The plain passwords are compared first; the stored forms are then cleared because two stores
    // of one password differ.
    QCOMPARE(actual.GetPassword(), expected.GetPassword());
    TDBInfo a = actual;
    TDBInfo e = expected;
    a.Password.clear();
    e.Password.clear();
    // Field-by-field checks name the first field that differs before the whole-record comparison.
    QCOMPARE(a.Server, e.Server);
    QCOMPARE(a.Protocol, e.Protocol);
    QCOMPARE(a.Database, e.Database);
    QCOMPARE(a.CharSet, e.CharSet);
    QCOMPARE(a.Dialect, e.Dialect);
    QCOMPARE(a.PageSize, e.PageSize);
    // The flag sets are compared as integers so a mismatch prints as numbers.
    QCOMPARE(int(a.BackupOptions.toInt()), int(e.BackupOptions.toInt()));
    QCOMPARE(int(a.RestoreOptions.toInt()), int(e.RestoreOptions.toInt()));
    QVERIFY(a.Tables == e.Tables);
    QVERIFY(a.Generators == e.Generators);
    QVERIFY(a == e);
}

QList<QCheckBox *> backupBoxes(const TfmDBSettings &d)
{
    // The order here is relied on by the checked-box list in defaultRecordLoadsTheDefaults.
    return {d.ckbIgnoreCheckSum,    d.chkIgnoreLimbo,    d.ckbSaveMetadataOnly,
            d.ckbGarbageCollection, d.ckbBackupOldStyle, d.ckbTransportableFormat};
}

QList<QCheckBox *> restoreBoxes(const TfmDBSettings &d)
{
    return {d.ckbDeactiveIndexs, d.ckbNoShadowCopy, d.ckbNoValidateCheck, d.ckbOneRelationAtATime,
            d.ckbCreateNewDB,    d.ckbReplaceDB,    d.ckbUseAllSpace};
}

} // namespace

class TestSettingsDBDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateAfterCreation()
    {
        TfmDBSettings dialog;
        QCOMPARE(dialog.windowTitle(), u"Конфигурация базы данных"_s);
        // Widgets are looked up by object name, so renaming any of them fails this check.
        for (const QString &name : {u"tvwParamsList"_s,
                                    u"Notebook"_s,
                                    u"pnlLeft"_s,
                                    u"pnlDown"_s,
                                    u"Splitter"_s,
                                    u"edDBDescription"_s,
                                    u"rbLocalDB"_s,
                                    u"rbRemoteDB"_s,
                                    u"edHost"_s,
                                    u"cbProtocol"_s,
                                    u"edDatabase"_s,
                                    u"btnDatabase"_s,
                                    u"edSQLscript"_s,
                                    u"btnSQLscript"_s,
                                    u"edUser"_s,
                                    u"edPassword"_s,
                                    u"edPassConfirmation"_s,
                                    u"btnTestConnection"_s,
                                    u"cbCodePage"_s,
                                    u"cbDialect"_s,
                                    u"cbPageSize"_s,
                                    u"ckbDefGenSettings"_s,
                                    u"edBackupDir"_s,
                                    u"edBackupFile"_s,
                                    u"btnBackupFile"_s,
                                    u"ckbAddDataTime"_s,
                                    u"ckbAddDow"_s,
                                    u"ckbRestoreLast"_s,
                                    u"ckbIgnoreCheckSum"_s,
                                    u"chkIgnoreLimbo"_s,
                                    u"ckbSaveMetadataOnly"_s,
                                    u"ckbGarbageCollection"_s,
                                    u"ckbBackupOldStyle"_s,
                                    u"ckbTransportableFormat"_s,
                                    u"ckbDefaultBackupSettings"_s,
                                    u"ckbDeactiveIndexs"_s,
                                    u"ckbNoShadowCopy"_s,
                                    u"ckbNoValidateCheck"_s,
                                    u"ckbOneRelationAtATime"_s,
                                    u"ckbCreateNewDB"_s,
                                    u"ckbReplaceDB"_s,
                                    u"ckbUseAllSpace"_s,
                                    u"ckbDefaultRestoreSettings"_s,
                                    u"btnOK"_s,
                                    u"btnCancel"_s})
            QVERIFY2(dialog.findChild<QObject *>(name), qPrintable(name));
        QVERIFY(dialog.rbLocalDB->isChecked());
        QCOMPARE(dialog.edHost->text(), u"localhost"_s);
        QVERIFY(!dialog.edHost->isEnabled());
        QVERIFY(!dialog.cbProtocol->isEnabled());
        QCOMPARE(dialog.cbProtocol->currentText(), u"TCP"_s);
        QCOMPARE(dialog.cbCodePage->currentText(), u"WIN1251"_s);
        // The code page list starts with 26 entries; valuesTheListsLackAreKept checks the other
        // lists' counts.
        QCOMPARE(dialog.cbCodePage->count(), 26);
        QCOMPARE(dialog.cbDialect->currentText(), u"3"_s);
        QCOMPARE(dialog.cbPageSize->currentText(), u"4096"_s);
        QCOMPARE(dialog.edUser->text(), u"SYSDBA"_s);
        QVERIFY(dialog.edUser->isReadOnly());
        QVERIFY(!dialog.ckbRestoreLast->isEnabled());
        QVERIFY(!dialog.btnOK->isEnabled());
        QVERIFY(!dialog.Modified());
        // With no node chosen the notebook shows its Empty page.
        QCOMPARE(dialog.Notebook->currentWidget()->objectName(), u"Empty"_s);
        QVERIFY(dialog.TablesEditor());
        QVERIFY(dialog.GnrEditor());
    }

    void defaultRecordLoadsTheDefaults()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(DBSettingsDefaults::NewDescription());
        QVERIFY(dialog.rbLocalDB->isChecked());
        QCOMPARE(dialog.edHost->text(), u"localhost"_s);
        QVERIFY(!dialog.cbProtocol->isEnabled());
        QCOMPARE(dialog.cbProtocol->currentText(), u"TCP"_s);
        QVERIFY(dialog.ckbDefGenSettings->isChecked());
        // The general defaults fill both password fields and lock them together with the code
        // page, dialect and page size lists.
        QCOMPARE(dialog.edPassword->text(), u"fernquill"_s);
        QCOMPARE(dialog.edPassConfirmation->text(), u"fernquill"_s);
        for (QWidget *greyed :
             {static_cast<QWidget *>(dialog.edPassword),
              static_cast<QWidget *>(dialog.edPassConfirmation),
              static_cast<QWidget *>(dialog.cbCodePage), static_cast<QWidget *>(dialog.cbDialect),
              static_cast<QWidget *>(dialog.cbPageSize)})
            QVERIFY(!greyed->isEnabled());
        QVERIFY(dialog.ckbDefaultBackupSettings->isChecked());
        QVERIFY(dialog.ckbDefaultRestoreSettings->isChecked());
        QList<QCheckBox *> checked;
        // All thirteen option boxes are locked; the checked ones are collected in the order of
        // backupBoxes followed by restoreBoxes.
        for (QCheckBox *box : backupBoxes(dialog) + restoreBoxes(dialog)) {
            QVERIFY(!box->isEnabled());
            if (box->isChecked())
                checked.append(box);
        }
        QCOMPARE(checked,
                 QList<QCheckBox *>({dialog.ckbGarbageCollection, dialog.ckbTransportableFormat,
                                     dialog.ckbCreateNewDB, dialog.ckbReplaceDB}));
        // Loading does not count as a change, so OK stays disabled until a field is edited.
        QVERIFY(!dialog.btnOK->isEnabled());
        dialog.edBackupFile->setText(u"x"_s);
        QVERIFY(dialog.btnOK->isEnabled());
    }

    void checksOnOK_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<int>("message");
        // The message column is a Msg number; -1 means the record must pass.
        QTest::newRow("no description") << u"edDBDescription"_s << u""_s << false << 59;
        QTest::newRow("blank description") << u"edDBDescription"_s << u" \t "_s << false << 59;
        // completeInfo's password is secret, so an empty or upper-case confirmation differs; the
        // comparison is case-sensitive.
        QTest::newRow("only the password typed") << u"edPassConfirmation"_s << u""_s << false << 7;
        QTest::newRow("confirmation differs in case")
            << u"edPassConfirmation"_s << u"SECRET"_s << false << 7;
        // The pseudo-field passwords puts the same text into both password fields.
        QTest::newRow("blank passwords") << u"passwords"_s << u"   "_s << false << 8;
        QTest::newRow("remote without host") << u"edHost"_s << u" "_s << false << 9;
        // A remote database needs a host even when the general defaults are ticked.
        QTest::newRow("defaults, remote without host") << u"edHost"_s << u""_s << true << 9;
        QTest::newRow("no database") << u"edDatabase"_s << u"  "_s << false << 11;
        QTest::newRow("no backup folder") << u"edBackupDir"_s << u""_s << false << 2;
        QTest::newRow("no backup file") << u"edBackupFile"_s << u"\t"_s << false << 3;
        QTest::newRow("all there") << QString() << QString() << false << -1;
        QTest::newRow("all there, defaults") << QString() << QString() << true << -1;
    }

    void checksOnOK()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, defaults);
        QFETCH(int, message);
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        // The defaults box is set after loading, so the defaults rows lock fields that
        // completeInfo has already filled.
        dialog.ckbDefGenSettings->setChecked(defaults);
        if (field == u"passwords") {
            dialog.edPassword->setText(text);
            dialog.edPassConfirmation->setText(text);
        } else if (!field.isEmpty()) {
            // Any other field named in the row is found by object name and overwritten.
            dialog.findChild<QLineEdit *>(field)->setText(text);
        }
        // -1 is neither Accepted nor Rejected, so finding it unchanged shows the dialog stayed
        // open.
        dialog.setResult(-1);
        MessageBoxRecorder boxes;
        dialog.btnOKClick(); // the button itself is enabled only after a change
        if (message < 0) {
            QVERIFY(boxes.boxes().isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            return;
        }
        // Only the first failing check is reported, in a single box.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(message));
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        QCOMPARE(boxes.boxes().first().caption, u"Конфигурация базы данных"_s);
        QCOMPARE(dialog.result(), -1); // still open
    }

    void checksTrimAndWriteBack()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        dialog.edDBDescription->setText(u"  Склад\t"_s);
        dialog.edPassword->setText(u" pw "_s);
        dialog.edPassConfirmation->setText(u"pw"_s);
        dialog.edHost->setText(u"\tsrv2 "_s);
        dialog.edDatabase->setText(u" /d/x.fdb"_s);
        dialog.edBackupDir->setText(u"/b/ "_s);
        dialog.edBackupFile->setText(u" x.fbk"_s);
        MessageBoxRecorder boxes;
        // Validate trims surrounding blanks and writes the trimmed text back into each field, so "
        // pw " then matches the confirmation pw.
        QVERIFY(dialog.Validate());
        QCOMPARE(dialog.edDBDescription->text(), u"Склад"_s);
        QCOMPARE(dialog.edPassword->text(), u"pw"_s);
        QCOMPARE(dialog.edHost->text(), u"srv2"_s);
        QCOMPARE(dialog.edDatabase->text(), u"/d/x.fdb"_s);
        QCOMPARE(dialog.edBackupDir->text(), u"/b/"_s);
        QCOMPARE(dialog.edBackupFile->text(), u"x.fbk"_s);
        const TDBInfo info = dialog.GetDBInfo();
        QCOMPARE(info.Description, u"Склад"_s);
        QCOMPARE(info.GetPassword(), u"pw"_s);
        // A no-break space is text, not a blank.
        dialog.edDBDescription->setText(u"\u00A0"_s);
        QVERIFY(dialog.Validate());
    }

    void passwordOutsideTheCodePageIsRefused()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        // The password is refused with StorableText's password message and left in the field for
        // the user to change.
        dialog.edPassword->setText(u"pä€"_s);
        dialog.edPassConfirmation->setText(u"pä€"_s);
        MessageBoxRecorder boxes;
        dialog.btnOKClick();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, StorableText::passwordRefusal(u"pä€"_s));
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(dialog.edPassword->text(), u"pä€"_s);
    }

    void roundTripOfTheDefaultRecord()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(DBSettingsDefaults::NewDescription());
        // The expected record starts blank, since no server means local, and only the values the
        // defaults fill are set; backup options stay empty because the two boxes the defaults
        // check are the inverted ones.
        TDBInfo expected; // local: no server
        expected.Protocol = u"TCP"_s;
        expected.CharSet = u"WIN1251"_s;
        expected.Dialect = 3;
        expected.PageSize = 4096;
        expected.SetPassword(u"fernquill"_s);
        expected.RestoreOptions = TRestoreOption::CreateNewDB | TRestoreOption::Replace;
        compareInfo(dialog.GetDBInfo(), expected);
    }

    void roundTripOfAFullRecord()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(TDBInfo()); // something else shown before
        const TDBInfo info = completeInfo();
        dialog.SetDBInfo(info);
        // Loading a record, even right after another one, leaves the dialog unmodified with OK
        // disabled.
        QVERIFY(!dialog.Modified());
        QVERIFY(!dialog.btnOK->isEnabled());
        QVERIFY(dialog.rbRemoteDB->isChecked());
        QVERIFY(dialog.edHost->isEnabled());
        QVERIFY(dialog.ckbRestoreLast->isEnabled());
        compareInfo(dialog.GetDBInfo(), info);
    }

    void roundTripOfEveryBackupOption_data()
    {
        QTest::addColumn<TBackupOption>("option");
        QTest::addColumn<QString>("box");
        QTest::newRow("IgnoreChecksums")
            << TBackupOption::IgnoreChecksums << u"ckbIgnoreCheckSum"_s;
        QTest::newRow("IgnoreLimbo") << TBackupOption::IgnoreLimbo << u"chkIgnoreLimbo"_s;
        QTest::newRow("MetadataOnly") << TBackupOption::MetadataOnly << u"ckbSaveMetadataOnly"_s;
        QTest::newRow("NoGarbageCollection")
            << TBackupOption::NoGarbageCollection << u"ckbGarbageCollection"_s;
        QTest::newRow("OldMetadataDesc")
            << TBackupOption::OldMetadataDesc << u"ckbBackupOldStyle"_s;
        QTest::newRow("NonTransportable")
            << TBackupOption::NonTransportable << u"ckbTransportableFormat"_s;
    }

    void roundTripOfEveryBackupOption()
    {
        QFETCH(TBackupOption, option);
        QFETCH(QString, box);
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        info.BackupOptions = option;
        dialog.SetDBInfo(info);
        // The two "no" options are the boxes that are unchecked.
        const bool inverted = option == TBackupOption::NoGarbageCollection ||
                              option == TBackupOption::NonTransportable;
        for (QCheckBox *other : backupBoxes(dialog)) {
            const bool isThis = other->objectName() == box;
            const bool otherInverted =
                other == dialog.ckbGarbageCollection || other == dialog.ckbTransportableFormat;
            // E.g. for IgnoreLimbo: chkIgnoreLimbo, ckbGarbageCollection and
            // ckbTransportableFormat are checked and the other three are not.
            QCOMPARE(other->isChecked(), isThis ? !inverted : otherInverted);
        }
        compareInfo(dialog.GetDBInfo(), info);
    }

    void roundTripOfEveryRestoreOption_data()
    {
        QTest::addColumn<TRestoreOption>("option");
        QTest::addColumn<QString>("box");
        QTest::newRow("DeactivateIndexes")
            << TRestoreOption::DeactivateIndexes << u"ckbDeactiveIndexs"_s;
        QTest::newRow("NoShadow") << TRestoreOption::NoShadow << u"ckbNoShadowCopy"_s;
        QTest::newRow("NoValidityCheck")
            << TRestoreOption::NoValidityCheck << u"ckbNoValidateCheck"_s;
        QTest::newRow("OneRelationAtATime")
            << TRestoreOption::OneRelationAtATime << u"ckbOneRelationAtATime"_s;
        QTest::newRow("Replace") << TRestoreOption::Replace << u"ckbReplaceDB"_s;
        QTest::newRow("CreateNewDB") << TRestoreOption::CreateNewDB << u"ckbCreateNewDB"_s;
        QTest::newRow("UseAllSpace") << TRestoreOption::UseAllSpace << u"ckbUseAllSpace"_s;
    }

    void roundTripOfEveryRestoreOption()
    {
        QFETCH(TRestoreOption, option);
        QFETCH(QString, box);
        TfmDBSettings dialog;
        dialog.SetDBInfo(TDBInfo()); // the defaults check two of the boxes first
        TDBInfo info = completeInfo();
        info.RestoreOptions = option;
        dialog.SetDBInfo(info);
        for (QCheckBox *other : restoreBoxes(dialog))
            QCOMPARE(other->isChecked(), other->objectName() == box);
        compareInfo(dialog.GetDBInfo(), info);
    }

    void optionsTheDialogAdjustsOrKeeps()
    {
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        // ConvertExtTables has no box in the dialog.
        info.BackupOptions = TBackupOption::ConvertExtTables | TBackupOption::MetadataOnly;
        info.AddDayOfWeek = true; // together with date and time
        // A table with an empty caption is dropped on the way back.
        info.Tables[u"EMPTY"_s] = QString();
        dialog.SetDBInfo(info);
        // With both date-time and day-of-week set, date-time is shown and day-of-week is dropped.
        QVERIFY(dialog.ckbAddDataTime->isChecked());
        QVERIFY(!dialog.ckbAddDow->isChecked());
        const TDBInfo back = dialog.GetDBInfo();
        // An option without a box goes back as the record had it.
        QCOMPARE(back.BackupOptions, TBackupOption::ConvertExtTables | TBackupOption::MetadataOnly);
        QVERIFY(!back.AddDayOfWeek);
        QVERIFY(!back.Tables.contains(u"EMPTY"_s));
        QCOMPARE(back.Tables.size(), std::size_t(2));

        // Without date-time the day-of-week is shown and RestoreLast is cleared, as that box is
        // only offered together with date and time.
        info.AddDateTime = false;
        info.RestoreLast = true;
        dialog.SetDBInfo(info);
        QVERIFY(dialog.ckbAddDow->isChecked());
        QVERIFY(!dialog.ckbRestoreLast->isChecked());
        QVERIFY(!dialog.GetDBInfo().RestoreLast);

        // ... and never passes on to the next record loaded.
        dialog.SetDBInfo(completeInfo());
        QVERIFY(!dialog.GetDBInfo().BackupOptions.testFlag(TBackupOption::ConvertExtTables));
    }

    // Where the database lies survives the dialog and the settings file:
    // local is an empty server, and "localhost" in a file is a remote host.
    void locationRoundTrip_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("connection");
        QTest::newRow("local") << QString() << true << u"/data/base.fdb"_s;
        QTest::newRow("localhost") << u"localhost"_s << false << u"localhost:/data/base.fdb"_s;
        QTest::newRow("host") << u"srv"_s << false << u"srv:/data/base.fdb"_s;
    }

    void locationRoundTrip()
    {
        QFETCH(QString, server);
        QFETCH(bool, local);
        QFETCH(QString, connection);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"t.settings"_s);
        // The default settings file name is pointed into the temporary folder for this test.
        TConfigData::setDefaultFileName(dir.filePath(u"unused.settings"_s));
        TDBInfo info = completeInfo();
        info.Server = server;
        TfmDBSettings dialog;
        // The second pass loads the record as read back from the file, so the location must
        // survive two full rounds.
        for (int pass = 0; pass < 2; ++pass) {
            dialog.SetDBInfo(info);
            QCOMPARE(dialog.rbLocalDB->isChecked(), local);
            // An edit that changes nothing of the location changes nothing of it.
            dialog.edDatabase->setText(u"/data/base.fdbx"_s);
            dialog.edDatabase->setText(u"/data/base.fdb"_s);
            TConfigData config;
            config.SaveOnExit = false;
            config.Databases = {dialog.GetDBInfo()};
            QCOMPARE(config.Databases.front().Server, server);
            // GetDatabaseName gives the path alone for a local database and server:path otherwise.
            QCOMPARE(config.Databases.front().GetDatabaseName(), connection);
            SaveToXML(config, file);
            TConfigData reread;
            reread.SaveOnExit = false;
            // LoadFromXML must report Loaded with exactly the one record written.
            QCOMPARE(LoadFromXML(reread, file), SettingsLoad::Loaded);
            QCOMPARE(reread.Databases.size(), std::size_t(1));
            info = reread.Databases.front();
            QCOMPARE(info.Server, server);
        }
    }

    void protocolTexts_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exact") << u"SPX"_s << u"TCP"_s << u"SPX"_s;
        // Matching ignores case and the missing space of NamedPipe; an empty or unknown protocol
        // is shown and returned as stored.
        QTest::newRow("lower case") << u"tcp"_s << u"SPX"_s << u"TCP"_s;
        QTest::newRow("Named Pipe") << u"Named Pipe"_s << u"TCP"_s << u"Named Pipe"_s;
        QTest::newRow("NamedPipe") << u"NamedPipe"_s << u"TCP"_s << u"Named Pipe"_s;
        QTest::newRow("empty is kept") << u""_s << u"SPX"_s << u""_s;
        QTest::newRow("unknown is kept") << u"IPX"_s << u"Named Pipe"_s << u"IPX"_s;
    }

    void protocolTexts()
    {
        QFETCH(QString, stored);
        QFETCH(QString, before);
        QFETCH(QString, shown);
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        // A different protocol is loaded first, so the shown value cannot be left over from the
        // previous record.
        info.Protocol = before;
        dialog.SetDBInfo(info);
        info.Protocol = stored;
        dialog.SetDBInfo(info);
        QCOMPARE(dialog.cbProtocol->currentText(), shown);
        QCOMPARE(dialog.GetDBInfo().Protocol, shown);
    }

    void valuesTheListsLackAreKept_data()
    {
        QTest::addColumn<bool>("defaults");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("charSet");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("KOI8R, no protocol") << false << u""_s << u"KOI8R"_s << 3 << 4096;
        QTest::newRow("DOS866, dialect 0") << false << u"TCP"_s << u"DOS866"_s << 0 << 8192;
        QTest::newRow("ISO8859_5, 65536, IPX")
            << false << u"IPX"_s << u"ISO8859_5"_s << 1 << 65536;
        QTest::newRow("no character set") << false << u"TCP"_s << u""_s << 3 << 4096;
        // "По умолчанию" and values of its own: a password passed on by -CA,
        // a character set written by hand.
        QTest::newRow("by default, values of its own")
            << true << u"TCP"_s << u"KOI8R"_s << 1 << 16384;
    }

    // A description shows every value as it holds it, also one the lists
    // lack; changing another field changes nothing else, and the next
    // description shows nothing of it.
    void valuesTheListsLackAreKept()
    {
        QFETCH(bool, defaults);
        QFETCH(QString, protocol);
        QFETCH(QString, charSet);
        QFETCH(int, dialect);
        QFETCH(int, pageSize);
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        TDBInfo info = completeInfo();
        info.Default = defaults;
        info.Protocol = protocol;
        info.CharSet = charSet;
        info.Dialect = dialect;
        info.PageSize = pageSize;
        info.SetPassword(u"passed-on"_s);
        // The record's values are shown even where the lists lack them, e.g. KOI8R, dialect 0 or
        // page size 65536.
        dialog.SetDBInfo(info);
        QCOMPARE(dialog.cbProtocol->currentText(), protocol);
        QCOMPARE(dialog.cbCodePage->currentText(), charSet);
        QCOMPARE(dialog.cbDialect->currentText(), QString::number(dialect));
        QCOMPARE(dialog.cbPageSize->currentText(), QString::number(pageSize));
        QCOMPARE(dialog.edPassword->text(), u"passed-on"_s);
        // With Default set the code page list is locked but still shows the record's own character
        // set.
        QCOMPARE(dialog.cbCodePage->isEnabled(), !defaults);
        QVERIFY(!dialog.Modified());

        // Changing an unrelated field must leave every unusual value as loaded.
        dialog.edDatabase->setText(u"/data/moved.fdb"_s);
        TDBInfo expected = info;
        expected.Database = u"/data/moved.fdb"_s;
        compareInfo(dialog.GetDBInfo(), expected);

        const auto lists = {dialog.cbProtocol, dialog.cbCodePage, dialog.cbDialect,
                            dialog.cbPageSize};
        QList<int> counts;
        for (const QComboBox *list : lists)
            counts.append(list->count());
        // Loading an ordinary record drops the added entries: the lists go back to 3 protocols, 26
        // code pages, 2 dialects and 6 page sizes.
        dialog.SetDBInfo(completeInfo());
        compareInfo(dialog.GetDBInfo(), completeInfo());
        const QList<int> listed{3, 26, 2, 6};
        qsizetype i = 0;
        for (const QComboBox *list : lists)
            QCOMPARE(list->count(), listed.at(i++));
        // At least one list must have grown while the unusual record was shown.
        QVERIFY(counts != listed);
    }

    // A new description, and one read without values, get the box's values.
    void defaultsStandWhereTheDescriptionHasNone()
    {
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        dialog.SetDBInfo(info);
        // With Default set and the general values empty or zero, GetDBInfo returns the default
        // code page, dialect 3, page size 4096 and the default password.
        info.Default = true;
        info.CharSet.clear();
        info.Dialect = 0;
        info.PageSize = 0;
        info.Password.clear();
        dialog.SetDBInfo(info);
        const TDBInfo back = dialog.GetDBInfo();
        QCOMPARE(back.CharSet, u"WIN1251"_s);
        QCOMPARE(back.Dialect, 3);
        QCOMPARE(back.PageSize, 4096);
        QCOMPARE(back.GetPassword(), u"fernquill"_s);
        QVERIFY(back.Default);
    }

    void overLongTextsAreRefusedNotCut_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("length");
        QTest::newRow("description") << u"edDBDescription"_s << u"Описание"_s << 40000;
        QTest::newRow("backup folder")
            << u"edBackupDir"_s << u"Каталог для хранения копий"_s << 32768;
        QTest::newRow("password") << u"passwords"_s << QString() << 128;
    }

    // A text longer than the file keeps is taken whole by the field, loaded
    // whole from a description, and refused on OK with the field named.
    void overLongTextsAreRefusedNotCut()
    {
        QFETCH(QString, field);
        QFETCH(QString, caption);
        QFETCH(int, length);
        // Each length is past what StorableText accepts for that field.
        const QString text(length, u'ж');
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        // The description is also loaded from the record, to show that SetDBInfo does not cut it
        // either.
        if (field == u"edDBDescription")
            info.Description = text;
        dialog.SetDBInfo(info);
        if (field == u"passwords") {
            dialog.edPassword->setText(text);
            dialog.edPassConfirmation->setText(text);
        } else {
            dialog.findChild<QLineEdit *>(field)->setText(text);
        }
        // The field still holds every character, so nothing is cut on entry.
        QCOMPARE(dialog.findChild<QLineEdit *>(field == u"passwords"_s ? u"edPassword"_s : field)
                     ->text()
                     .size(),
                 length);
        dialog.setResult(-1);
        MessageBoxRecorder boxes;
        dialog.btnOKClick();
        QCOMPARE(boxes.boxes().size(), 1);
        // The password is refused through passwordRefusal, the other fields through lengthRefusal
        // with their caption and length.
        QCOMPARE(boxes.boxes().first().text, field == u"passwords"
                                                 ? StorableText::passwordRefusal(text)
                                                 : StorableText::lengthRefusal(caption, length));
        QCOMPARE(dialog.result(), -1);
    }

    void differingPasswordsGiveNoPassword()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        dialog.edPassConfirmation->setText(u"other"_s);
        // When the two password fields differ, GetDBInfo stores no password.
        QCOMPARE(dialog.GetDBInfo().Password, QString());
    }

    void undecodablePasswordLoadsEmpty()
    {
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        // A stored password that cannot be decoded loads as an empty field, while the rest of the
        // record still loads.
        info.Password = u"#zz"_s;
        dialog.SetDBInfo(info);
        QCOMPARE(dialog.edPassword->text(), QString());
        QCOMPARE(dialog.edDBDescription->text(), u"Основная"_s);
    }

    void defaultBoxesSetAndLock()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        // Ticking the general defaults fills their values, locks the fields and marks the dialog
        // modified; unticking keeps the values and unlocks them.
        dialog.ckbDefGenSettings->click();
        QCOMPARE(dialog.edPassword->text(), u"fernquill"_s);
        QCOMPARE(dialog.cbCodePage->currentText(), u"WIN1251"_s);
        QVERIFY(!dialog.cbPageSize->isEnabled());
        QVERIFY(dialog.Modified());
        dialog.ckbDefGenSettings->click(); // unchecked: the values stay, open to change
        QCOMPARE(dialog.edPassword->text(), u"fernquill"_s);
        QVERIFY(dialog.edPassword->isEnabled());

        dialog.SetDBInfo(completeInfo());
        // The backup defaults clear IgnoreLimbo and check and lock GarbageCollection; unticking
        // unlocks the box and keeps its state.
        dialog.ckbDefaultBackupSettings->click();
        QVERIFY(dialog.Modified()); // through the boxes that changed
        QVERIFY(!dialog.chkIgnoreLimbo->isChecked());
        QVERIFY(dialog.ckbGarbageCollection->isChecked());
        QVERIFY(!dialog.ckbGarbageCollection->isEnabled());
        dialog.ckbDefaultBackupSettings->click();
        QVERIFY(dialog.ckbGarbageCollection->isChecked());
        QVERIFY(dialog.ckbGarbageCollection->isEnabled());

        // The restore defaults clear UseAllSpace and check and lock ReplaceDB.
        dialog.ckbDefaultRestoreSettings->click();
        QVERIFY(!dialog.ckbUseAllSpace->isChecked());
        QVERIFY(dialog.ckbReplaceDB->isChecked());
        QVERIFY(!dialog.ckbReplaceDB->isEnabled());

        // Defaults that are already there change nothing: not modified.
        TDBInfo defaults;
        dialog.SetDBInfo(defaults);
        dialog.ckbDefaultBackupSettings->click();
        // Modified follows the option boxes rather than the tick itself, so a tick that changes no
        // box leaves it false.
        QVERIFY(!dialog.Modified());
    }

    void dateAndDayOfWeekExcludeEachOther()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo()); // date and time, newest copy
        QVERIFY(dialog.ckbRestoreLast->isChecked());
        // Ticking day-of-week unticks date-time and unchecks and locks restore-last; ticking
        // date-time back unlocks it but leaves it unchecked.
        dialog.ckbAddDow->click();
        QVERIFY(dialog.ckbAddDow->isChecked());
        QVERIFY(!dialog.ckbAddDataTime->isChecked());
        QVERIFY(!dialog.ckbRestoreLast->isChecked());
        QVERIFY(!dialog.ckbRestoreLast->isEnabled());
        dialog.ckbAddDataTime->click();
        QVERIFY(!dialog.ckbAddDow->isChecked());
        QVERIFY(dialog.ckbRestoreLast->isEnabled());
        QVERIFY(!dialog.ckbRestoreLast->isChecked());
    }

    void localAndRemote()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(TDBInfo());
        // Switching to remote unlocks host and protocol and marks the dialog modified.
        dialog.rbRemoteDB->click();
        QVERIFY(dialog.edHost->isEnabled());
        QVERIFY(dialog.cbProtocol->isEnabled());
        QCOMPARE(dialog.edHost->text(), u"localhost"_s);
        QVERIFY(dialog.Modified());
        dialog.edHost->setText(u"srv"_s);
        // Switching back to local resets the host to localhost, dropping what was typed.
        dialog.rbLocalDB->click();
        QCOMPARE(dialog.edHost->text(), u"localhost"_s);
        QVERIFY(!dialog.edHost->isEnabled());
    }

    void proposedBackupNames_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("proposed");
        // The name is taken after the last \, / or : and its extension replaced: .gdb, .fdb and
        // .ib in any case give .GBK, .FBK and .IBK, any other gives .BKP, and a name without one
        // gets .BKP appended.
        QTest::newRow("Windows path, gdb") << u"D:\\Data\\Base.gdb"_s << u"Base.GBK"_s;
        QTest::newRow("fdb") << u"base.fdb"_s << u"base.FBK"_s;
        QTest::newRow("Linux path, ib") << u"/data/a.IB"_s << u"a.IBK"_s;
        QTest::newRow("alias") << u"employee"_s << u"employee.BKP"_s;
        QTest::newRow("other extension") << u"/d/base.dat"_s << u"base.BKP"_s;
        QTest::newRow("host and alias") << u"srv:employee"_s << u"employee.BKP"_s;
        // Empty input stays empty, and a path ending in a separator comes back unchanged.
        QTest::newRow("empty") << u""_s << u""_s;
        QTest::newRow("folder only") << u"/data/"_s << u"/data/"_s;
    }

    void proposedBackupNames()
    {
        QFETCH(QString, database);
        QFETCH(QString, proposed);
        QCOMPARE(TfmDBSettings::ProposedBackupName(database), proposed);
    }

    void chosenBackupFileSplitsIntoFolderAndName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::newRow("Windows") << u"C:\\Backup\\base.GBK"_s << u"C:\\Backup\\"_s << u"base.GBK"_s;
        QTest::newRow("Linux") << u"/srv/backup/base.fbk"_s << u"/srv/backup/"_s << u"base.fbk"_s;
    }

    void chosenBackupFileSplitsIntoFolderAndName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        Platform::FileDialogRecorder files;
        // The recorder answers the next file dialog with this path instead of showing one.
        files.setNextFileName(chosen);
        dialog.btnBackupFile->click();
        QCOMPARE(files.shown().size(), 1);
        // The dialog offers the name proposed from /data/base.fdb.
        QCOMPARE(files.shown().first().FileName, u"base.FBK"_s);
        QCOMPARE(files.shown().first().Title, Msg(58));
        QVERIFY(files.shown().first().Filter.startsWith(u"Файлы резервных копий БД|"_s));
        // The choice is split after the last separator; the folder keeps its trailing separator.
        QCOMPARE(dialog.edBackupDir->text(), folder);
        QCOMPARE(dialog.edBackupFile->text(), file);
    }

    void databaseAndScriptFiles()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        Platform::FileDialogRecorder files;
        files.setNextFileName(u"/new/base.fdb"_s);
        // Answers are used in order: the database dialog gets a path, the script dialog a cancel
        // that leaves the old script in place.
        files.setNextFileName(QString()); // Cancel
        dialog.btnDatabase->click();
        dialog.btnSQLscript->click();
        QCOMPARE(dialog.edDatabase->text(), u"/new/base.fdb"_s);
        QCOMPARE(dialog.edSQLscript->text(), u"/data/create.sql"_s);
        QCOMPARE(files.shown().at(0).Title, Msg(58));
        // The database file need not exist yet; the script file must.
        QVERIFY(!files.shown().at(0).FileMustExist);
        QCOMPARE(files.shown().at(1).Title, Msg(69));
        QCOMPARE(files.shown().at(1).Filter, u"SQL сценарий|*.sql|Все файлы|*.*"_s);
        QVERIFY(files.shown().at(1).FileMustExist);
        // The dialog remembers the name it last had.
        QCOMPARE(files.shown().at(1).FileName, u"/new/base.fdb"_s);
        // qtNameFilters turns the pipe-separated filter into Qt name filters.
        QCOMPARE(Platform::qtNameFilters(files.shown().at(0).Filter).first(),
                 u"Файлы баз данных (*.ib *.gdb *.fdb)"_s);
        QCOMPARE(Platform::qtNameFilters(files.shown().at(0).Filter).last(), u"Все файлы (*)"_s);
    }

    void connectionTestChecksFirst()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        dialog.edPassConfirmation->setText(u"x"_s);
        MessageBoxRecorder boxes;
        dialog.btnTestConnection->click();
        QCOMPARE(boxes.boxes().size(), 1);
        // Validation runs before any connection is tried: the mismatched confirmation gives
        // message 7 and nothing more.
        QCOMPARE(boxes.boxes().first().text, Msg(7));
        // Without a data module nothing can connect: the failure box.
        dialog.edPassConfirmation->setText(u"secret"_s);
        dialog.btnTestConnection->click();
        QCOMPARE(boxes.boxes().size(), 2);
        // The failure box starts with message 20 and a line break.
        QVERIFY(boxes.boxes().last().text.startsWith(Msg(20) + u'\n'));
        QCOMPARE(boxes.boxes().last().flags, 0x10u);
        QCOMPARE(boxes.boxes().last().caption, u"Конфигурация базы данных"_s);
    }

    void treeNodesShowTheirPages()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        const QStringList pages{u"GeneralSettings"_s, u"Empty"_s,  u"BackupFiles"_s, u"Backup"_s,
                                u"Restore"_s,         u"Tables"_s, u"Generators"_s};
        const QStringList captions{u"Общие параметры"_s, u"Резервирование/Восстановление"_s,
                                   u"Файлы"_s,           u"Резервирование"_s,
                                   u"Восстановление"_s,  u"Таблицы"_s,
                                   u"Генераторы"_s};
        // NodeIndex must invert NodeAt for all seven nodes, and choosing each node shows its page.
        for (int index = 0; index < 7; ++index) {
            QTreeWidgetItem *node = dialog.NodeAt(index);
            QVERIFY(node);
            QCOMPARE(node->text(0), captions.at(index));
            QCOMPARE(dialog.NodeIndex(node), index);
            dialog.tvwParamsList->setCurrentItem(node);
            QCOMPARE(dialog.Notebook->currentWidget()->objectName(), pages.at(index));
            // Only the Tables and Generators pages hand the shortcut target to their editor's
            // value editor.
            if (index == 5)
                QCOMPARE(dialog.ShortCutTarget(), dialog.TablesEditor()->aclValueEditor);
            else if (index == 6)
                QCOMPARE(dialog.ShortCutTarget(), dialog.GnrEditor()->aclValueEditor);
            else
                QVERIFY(!dialog.ShortCutTarget());
        }
        // The backup/restore node holds the Files, Backup and Restore nodes.
        QVERIFY(dialog.NodeAt(1)->childCount() == 3);
        // The tables editor is either hidden or sits on the Tables page.
        QVERIFY(dialog.TablesEditor()->isVisibleTo(&dialog) == false ||
                dialog.TablesEditor()->parentWidget()->objectName() == u"Tables"_s);
    }

    void editorsGetTheDialogsCurrentContents()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        dialog.edDatabase->setText(u"/elsewhere.fdb"_s);
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(5));
        // An editor receives the dialog's unsaved field values each time its page is shown, not
        // only the first time.
        QCOMPARE(dialog.TablesEditor()->DBInfo().Database, u"/elsewhere.fdb"_s);
        QCOMPARE(dialog.TablesEditor()->ItemCount(), 2);
        dialog.edDatabase->setText(u"/third.fdb"_s);
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(0));
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(6));
        QCOMPARE(dialog.GnrEditor()->DBInfo().Database, u"/third.fdb"_s);
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(5));
        QCOMPARE(dialog.TablesEditor()->DBInfo().Database, u"/third.fdb"_s);
    }

    void editorChangesMarkTheDialog()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        QVERIFY(!dialog.Modified());
        // Deleting in the editor marks the dialog modified, enables OK and shows in GetDBInfo.
        dialog.TablesEditor()->DeleteItemByName(u"ORDERS"_s);
        QVERIFY(dialog.Modified());
        QVERIFY(dialog.btnOK->isEnabled());
        QVERIFY(!dialog.GetDBInfo().Tables.contains(u"ORDERS"_s));
    }

    void showingOpensTheGeneralPage()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(3));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Showing the dialog switches to the general page whatever node was chosen before.
        QCOMPARE(dialog.Notebook->currentWidget()->objectName(), u"GeneralSettings"_s);
        dialog.hide();
    }

    void keysGoToTheShownEditor()
    {
        TfmDBSettings dialog;
        TDBInfo info = completeInfo();
        info.Server = u"127.0.0.1/1"_s; // the editor's refresh fails at once
        dialog.SetDBInfo(info);
        // Takes the box from the failing refresh when the Tables page opens.
        MessageBoxRecorder refused;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.edDBDescription->setFocus();
        QTest::keyClick(dialog.edDBDescription, Qt::Key_A, Qt::ControlModifier);
        // In a line edit Ctrl+A selects that edit's own text.
        QCOMPARE(dialog.edDBDescription->selectedText(), u"Основная"_s);

        dialog.tvwParamsList->setCurrentItem(dialog.NodeAt(5));
        // On the Tables page Ctrl+A sent to the tree selects both editor items.
        QTest::keyClick(dialog.tvwParamsList, Qt::Key_A, Qt::ControlModifier);
        TTablesEditorForm *tables = dialog.TablesEditor();
        QCOMPARE(tables->lvwItems->selectedItems().size(), 2);
        MessageBoxRecorder boxes;
        // Answering Cancel to the delete question keeps both tables.
        boxes.addAnswer(Platform::IdCancel);
        QTest::keyClick(dialog.tvwParamsList, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().text, Msg(82));
        QCOMPARE(boxes.boxes().first().caption, u"Таблицы"_s);
        QCOMPARE(tables->ItemCount(), 2);

        // Inside the in-place edit the editing keys act on its text.
        tables->lvwItems->clearSelection();
        tables->lvwItems->setCurrentItem(tables->lvwItems->topLevelItem(0));
        tables->actEditItem->trigger();
        auto *edit = tables->lvwItems->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setFocus();
        // Focus arrives through the event loop, so the check waits for it.
        QTRY_VERIFY(edit->hasFocus());
        const QString before = edit->text();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(edit->selectedText(), before);
        edit->setCursorPosition(0);
        QTest::keyClick(edit, Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        // Ctrl+Delete and Delete changed the text and asked nothing, and the table list kept both
        // items.
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(tables->ItemCount(), 2);
        QCOMPARE(tables->lvwItems->topLevelItemCount(), 2);
        QVERIFY(edit->text() != before);
        dialog.hide();
    }

    void cancelReturnsRejected()
    {
        TfmDBSettings dialog;
        dialog.SetDBInfo(completeInfo());
        dialog.edDBDescription->setText(u"Другое"_s);
        dialog.btnCancel->click();
        // Cancel rejects the dialog even after an edit.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestSettingsDBDialog)
#include "tst_settingsdbdialog.moc"
