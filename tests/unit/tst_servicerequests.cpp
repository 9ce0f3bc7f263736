/*
 * Tests for the services layer that builds request blocks for the server's service manager. Each
 * test sets properties on a service object, then checks the bytes from StartRequest or
 * ShutdownRequest, or turns the block back into lines with readRequest. The item, number and
 * action helpers build lines in exactly the text readRequest produces, so the expected lists and
 * the decoded block compare line by line. Other tests check the service manager name for each
 * protocol, and that calls without a name or without Attach throw EIBError. The rest cover the
 * attach block, reply parsing and line splitting.
 */
#include "dbclient/iberror.h"
#include "dbclient/ibserviceblock.h"
#include "dbclient/ibservices.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A request block read back item by item, written the way the API documents
// it: numbers as 0x..., texts as they are, flags as "-".
enum Kind { Text, Number, Flag };

// Decodes one item per loop pass: the first byte is the action, then each item is a tag byte whose
// kind, looked up in `kinds`, decides its payload. Text has a two-byte little-endian length then
// UTF-8 bytes, Number has four little-endian bytes, and Flag has none. Decoding stops at the first
// unknown tag or short payload and appends a marker line, so a failed QCOMPARE shows exactly where
// the block went wrong.
QStringList readRequest(const QByteArray &block, const QMap<int, Kind> &kinds)
{
    QStringList items;
    const auto *b = reinterpret_cast<const unsigned char *>(block.constData());
    const qsizetype size = block.size();
    // An empty block gets its own marker so that b[0] is never read past the end.
    if (size == 0)
        return {u"<empty>"_s};
    items.append(u"action %1"_s.arg(b[0]));
    qsizetype pos = 1;
    while (pos < size) {
        const int tag = b[pos++];
        // Without the kind, the payload length is unknown, so nothing after this tag can be placed
        // and decoding has to stop here.
        if (!kinds.contains(tag))
            return items << u"<unknown tag %1>"_s.arg(tag);
        switch (kinds.value(tag)) {
        case Text: {
            // Both length bytes must be present before they are read; a block cut after the tag
            // gives "<short>".
            if (pos + 2 > size)
                return items << u"<short>"_s;
            // Little-endian: the bytes 08 00 give 8, the length of "/d/a.fdb".
            const int length = b[pos] | b[pos + 1] << 8;
            pos += 2;
            if (pos + length > size)
                return items << u"<short>"_s;
            items.append(u"%1 %2"_s.arg(tag).arg(
                QString::fromUtf8(block.constData() + pos, length)));
            pos += length;
            break;
        }
        case Number: {
            if (pos + 4 > size)
                return items << u"<short>"_s;
            // The bytes 02 00 00 00 give 0x2; 00 30 00 00 give 0x3000.
            const quint32 value = quint32(b[pos]) | quint32(b[pos + 1]) << 8
                                  | quint32(b[pos + 2]) << 16 | quint32(b[pos + 3]) << 24;
            pos += 4;
            // Printed as unpadded hex, so 0x3000 reads "0x3000", the same text number() builds for
            // the expected lists.
            items.append(u"%1 0x%2"_s.arg(tag).arg(value, 0, 16));
            break;
        }
        case Flag:
            items.append(u"%1 -"_s.arg(tag));
            break;
        }
    }
    return items;
}

// One kind table per request type. A tag missing from the table ends decoding with "<unknown
// tag>", so the test fails if a request carries an item it should not have.
const QMap<int, Kind> backupKinds = {{isc_spb_dbname, Text}, {isc_spb_bkp_file, Text},
                                     {isc_spb_options, Number}, {isc_spb_verbose, Flag},
                                     {isc_spb_bkp_factor, Number}};
const QMap<int, Kind> restoreKinds = {{isc_spb_dbname, Text}, {isc_spb_bkp_file, Text},
                                      {isc_spb_options, Number}, {isc_spb_verbose, Flag},
                                      {isc_spb_res_page_size, Number},
                                      {isc_spb_res_buffers, Number}};
const QMap<int, Kind> repairKinds = {{isc_spb_dbname, Text}, {isc_spb_options, Number}};
const QMap<int, Kind> userKinds = {{isc_spb_sec_username, Text},   {isc_spb_sec_password, Text},
                                   {isc_spb_sec_firstname, Text},  {isc_spb_sec_middlename, Text},
                                   {isc_spb_sec_lastname, Text},   {isc_spb_sec_userid, Number},
                                   {isc_spb_sec_groupid, Number}};

// Builds the text line readRequest produces for a Text item.
QString item(int tag, const QString &text)
{
    return u"%1 %2"_s.arg(tag).arg(text);
}

// Builds the text line readRequest produces for a Number item, in the same unpadded hex.
QString number(int tag, quint32 value)
{
    return u"%1 0x%2"_s.arg(tag).arg(value, 0, 16);
}

// Builds the first line readRequest produces, the one for the action byte.
QString action(int code)
{
    return u"action %1"_s.arg(code);
}

} // namespace

class TestServiceRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The separator between server and "service_mgr" depends on the protocol: ':' for TCP (a port
    // after '/' stays part of the server), '@' for SPX, and a backslash path for named pipes.
    // Local drops the server even when one is given.
    void serviceManagerName_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<TProtocol>("protocol");
        QTest::addColumn<QString>("name");
        QTest::newRow("tcp") << u"db1"_s << TProtocol::TCP << u"db1:service_mgr"_s;
        QTest::newRow("tcp with port") << u"127.0.0.1/3051"_s << TProtocol::TCP
                                       << u"127.0.0.1/3051:service_mgr"_s;
        QTest::newRow("spx") << u"db1"_s << TProtocol::SPX << u"db1@service_mgr"_s;
        QTest::newRow("named pipe") << u"db1"_s << TProtocol::NamedPipe
                                    << u"\\\\db1\\service_mgr"_s;
        QTest::newRow("local ignores the host") << u"db1"_s << TProtocol::Local
                                                << u"service_mgr"_s;
        QTest::newRow("local") << QString() << TProtocol::Local << u"service_mgr"_s;
    }

    // Both the static function and a service's own method are checked, so the method must give the
    // same name from the server and protocol set on the object.
    void serviceManagerName()
    {
        QFETCH(QString, server);
        QFETCH(TProtocol, protocol);
        QFETCH(QString, name);
        QCOMPARE(TIBCustomService::ServiceManagerName(server, protocol), name);
        TIBBackupService service;
        service.SetServerName(server);
        service.SetProtocol(protocol);
        QCOMPARE(service.ServiceManagerName(), name);
    }

    // A remote protocol with no server name fails in Attach, and the failed attach must leave the
    // service inactive.
    void remoteProtocolWithoutServerIsRefused()
    {
        TIBConfigService service;
        service.SetProtocol(TProtocol::TCP);
        service.SetParams({u"user_name=SYSDBA"_s, u"password=x"_s});
        QVERIFY_THROWS_EXCEPTION(EIBError, service.Attach());
        QVERIFY(!service.Active());
    }

    // A parameter name the config service does not know ("lc_ctype") makes Attach throw before
    // anything is attached.
    void unknownParameterIsRefused()
    {
        TIBConfigService service;
        service.SetParams({u"user_name=SYSDBA"_s, u"lc_ctype=WIN1251"_s});
        QVERIFY_THROWS_EXCEPTION(EIBError, service.Attach());
        QVERIFY(!service.Active());
    }

    // Each of the three calls is checked on a service that was never attached; each must throw on
    // its own, not only the first.
    void startWithoutAttachIsRefused()
    {
        TIBBackupService service;
        service.SetDatabaseName(u"/db.fdb"_s);
        service.SetBackupFile({u"/db.fbk"_s});
        QVERIFY_THROWS_EXCEPTION(EIBError, service.ServiceStart());
        QVERIFY_THROWS_EXCEPTION(EIBError, service.IsServiceRunning());
        QVERIFY_THROWS_EXCEPTION(EIBError, service.GetNextChunk());
    }

    // The attach block starts with the two bytes shown; each item after them is a tag, a one-byte
    // length and the text, so "SYSDBA" carries length 6. A one-byte length holds at most 255,
    // which is why a 256-character password is refused with EIBError.
    void attachBlock()
    {
        TServiceAttachBlock block;
        block.addString(isc_spb_user_name, u"SYSDBA"_s);
        block.addString(isc_spb_password, u"pw"_s);
        const QByteArray expected = QByteArray("\x02\x02", 2) + char(isc_spb_user_name) + '\x06'
                                    + "SYSDBA" + char(isc_spb_password) + '\x02' + "pw";
        QCOMPARE(block.bytes(), expected);
        QVERIFY_THROWS_EXCEPTION(EIBError, block.addString(isc_spb_password, QString(256, u'x')));
    }

    // Each row gives the items that follow the database name. The state decides whether a mode
    // byte is written, and the mode picks which tag carries the wait.
    void shutdownRequestBytes_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("wait");
        QTest::addColumn<QByteArray>("items"); // after the database name
        // Writes the tag, then the value as the low byte of a four-byte little-endian word with
        // three zero bytes after it; this only holds for values below 128, which 0 and 5 are.
        const auto int32 = [](char tag, char value) {
            return QByteArray(1, tag) + value + QByteArray(3, '\0');
        };
        // Multi-user writes no mode byte, only the shutdown item with a wait of 0.
        QTest::newRow("multi-user, forced")
            << int(TShutdownState::Multi) << int(TShutdownMode::Forced) << 0
            << int32(isc_spb_prp_shutdown_db, 0);
        QTest::newRow("full, forced")
            << int(TShutdownState::Full) << int(TShutdownMode::Forced) << 0
            << QByteArray(1, isc_spb_prp_shutdown_mode) + char(isc_spb_prp_sm_full) +
                   int32(isc_spb_prp_force_shutdown, 0);
        // The wait of 5 lands in the low byte of the word: 05 00 00 00.
        QTest::newRow("single-user, new attachments refused after 5 s")
            << int(TShutdownState::Single) << int(TShutdownMode::DenyAttachment) << 5
            << QByteArray(1, isc_spb_prp_shutdown_mode) + char(isc_spb_prp_sm_single) +
                   int32(isc_spb_prp_attachments_shutdown, 5);
    }

    void shutdownRequestBytes()
    {
        QFETCH(int, state);
        QFETCH(int, mode);
        QFETCH(int, wait);
        QFETCH(QByteArray, items);
        TIBConfigService service;
        service.SetDatabaseName(u"/d/a.fdb"_s);
        // The prefix is the action byte, then the database name item with length 08 00 (8, the
        // size of "/d/a.fdb"), then the row's items.
        const QByteArray expected =
            QByteArray(1, isc_action_svc_properties) + "\x6a\x08\x00"_ba + "/d/a.fdb" + items;
        QCOMPARE(service.ShutdownRequest(TShutdownMode(mode), wait, TShutdownState(state)),
                 expected);
    }

    // With IgnoreLimbo, the options word reads 02 00 00 00. Items come in this order: database
    // name, options, verbose flag with no payload, then the backup file with length 8.
    void backupRequestBytes()
    {
        TIBBackupService service;
        service.SetDatabaseName(u"/d/a.fdb"_s);
        service.SetBackupFile({u"/d/a.fbk"_s});
        service.SetVerbose(true);
        service.SetOptions(TBackupOption::IgnoreLimbo);
        // Written out by hand from the services API: action, dbname with its
        // two-byte length, options with a four-byte word, verbose, file.
        const QByteArray expected = QByteArray("\x01", 1) + "\x6a\x08\x00"_ba + "/d/a.fdb"
                                    + "\x6c\x02\x00\x00\x00"_ba + "\x6b" + "\x05\x08\x00"_ba
                                    + "/d/a.fbk";
        QCOMPARE(service.StartRequest(), expected);
    }

    // Options are always written, even 0. The verbose flag appears only when set. Each file gets
    // its own item, and the blocking factor follows the files only when it is not 0.
    void backupRequest_data()
    {
        QTest::addColumn<int>("optionByte");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("factor");
        QTest::addColumn<QStringList>("expected");
        const QString db = item(isc_spb_dbname, u"srv.fdb"_s);
        const QString verbose = u"%1 -"_s.arg(isc_spb_verbose);
        QTest::newRow("no options") << 0 << false << QStringList{u"a.fbk"_s} << 0
                                    << QStringList{action(isc_action_svc_backup), db,
                                                   number(isc_spb_options, 0),
                                                   item(isc_spb_bkp_file, u"a.fbk"_s)};
        // 0x7F sets all seven backup option bits; optionWordsOfWholeSets shows they map to the
        // word 0x7F.
        QTest::newRow("all seven, verbose")
            << 0x7F << true << QStringList{u"a.fbk"_s} << 0
            << QStringList{action(isc_action_svc_backup), db, number(isc_spb_options, 0x7F), verbose,
                           item(isc_spb_bkp_file, u"a.fbk"_s)};
        QTest::newRow("metadata only, two files, factor")
            << 0x04 << false << QStringList{u"a.fbk"_s, u"b.fbk"_s} << 20
            << QStringList{action(isc_action_svc_backup), db, number(isc_spb_options, 0x04),
                           item(isc_spb_bkp_file, u"a.fbk"_s), item(isc_spb_bkp_file, u"b.fbk"_s),
                           number(isc_spb_bkp_factor, 20)};
    }

    void backupRequest()
    {
        QFETCH(int, optionByte);
        QFETCH(bool, verbose);
        QFETCH(QStringList, files);
        QFETCH(int, factor);
        QFETCH(QStringList, expected);
        TIBBackupService service;
        service.SetDatabaseName(u"srv.fdb"_s);
        service.SetBackupFile(files);
        service.SetVerbose(verbose);
        // fromInt turns the row's plain number into the option set, so rows can be written as
        // bytes.
        service.SetOptions(TBackupOptions::fromInt(static_cast<unsigned>(optionByte)));
        service.SetBlockingFactor(factor);
        QCOMPARE(readRequest(service.StartRequest(), backupKinds), expected);
    }

    // Row i sets bit i alone and expects the i-th word of the list; the list order must follow the
    // bit order of TBackupOptions.
    void backupOptionBits_data()
    {
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("word");
        const int words[] = {isc_spb_bkp_ignore_checksums, isc_spb_bkp_ignore_limbo,
                             isc_spb_bkp_metadata_only,    isc_spb_bkp_no_garbage_collect,
                             isc_spb_bkp_old_descriptions, isc_spb_bkp_non_transportable,
                             isc_spb_bkp_convert};
        for (int bit = 0; bit < 7; ++bit)
            QTest::addRow("bit %d", bit) << bit << words[bit];
    }

    // Each single bit must map to exactly its own services word and nothing more.
    void backupOptionBits()
    {
        QFETCH(int, bit);
        QFETCH(int, word);
        QCOMPARE(backupOptionWord(TBackupOptions::fromInt(1u << bit)), quint32(word));
    }

    // Same layout as backupOptionBits_data, for the seven restore bits and their words.
    void restoreOptionBits_data()
    {
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("word");
        const int words[] = {isc_spb_res_deactivate_idx, isc_spb_res_no_shadow,
                             isc_spb_res_no_validity,    isc_spb_res_one_at_a_time,
                             isc_spb_res_replace,        isc_spb_res_create,
                             isc_spb_res_use_all_space};
        for (int bit = 0; bit < 7; ++bit)
            QTest::addRow("bit %d", bit) << bit << words[bit];
    }

    // Each single restore bit must map to exactly its own word.
    void restoreOptionBits()
    {
        QFETCH(int, bit);
        QFETCH(int, word);
        QCOMPARE(restoreOptionWord(TRestoreOptions::fromInt(1u << bit)), quint32(word));
    }

    // An empty set gives 0 for both. All seven backup bits give 0x7F, while all seven restore bits
    // give 0x7F00. A fresh restore service's default options give 0x3000, the options word
    // restoreRequest expects.
    void optionWordsOfWholeSets()
    {
        QCOMPARE(backupOptionWord({}), 0u);
        QCOMPARE(backupOptionWord(TBackupOptions::fromInt(0x7F)), 0x7Fu);
        QCOMPARE(restoreOptionWord({}), 0u);
        QCOMPARE(restoreOptionWord(TRestoreOptions::fromInt(0x7F)), 0x7F00u);
        QCOMPARE(restoreOptionWord(TIBRestoreService().Options()), 0x3000u);
    }

    // Restore order differs from backup: options, verbose, page size and buffers (only when not
    // 0), then the backup file, and the database name last.
    void restoreRequest_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("buffers");
        QTest::addColumn<QStringList>("expected");
        const QString options = number(isc_spb_options, 0x3000);
        const QString verbose = u"%1 -"_s.arg(isc_spb_verbose);
        const QString file = item(isc_spb_bkp_file, u"a.fbk"_s);
        const QString db = item(isc_spb_dbname, u"new.fdb"_s);
        QTest::newRow("no page size unless set")
            << 0 << 0 << QStringList{action(isc_action_svc_restore), options, verbose, file, db};
        QTest::newRow("page size and buffers")
            << 8192 << 500
            << QStringList{action(isc_action_svc_restore), options, verbose,
                           number(isc_spb_res_page_size, 8192), number(isc_spb_res_buffers, 500),
                           file, db};
    }

    // Page size and buffers of 0 come from the "no page size unless set" row and must leave both
    // items out.
    void restoreRequest()
    {
        QFETCH(int, pageSize);
        QFETCH(int, buffers);
        QFETCH(QStringList, expected);
        TIBRestoreService service;
        service.SetBackupFile({u"a.fbk"_s});
        service.SetDatabaseName({u"new.fdb"_s});
        service.SetVerbose(true);
        service.SetPageSize(pageSize);
        service.SetPageBuffers(buffers);
        QCOMPARE(readRequest(service.StartRequest(), restoreKinds), expected);
    }

    // Backup needs a database name and at least one file name; an empty list and a name of only a
    // blank are both refused. Restore without a database name, and validation with nothing set,
    // are refused too.
    void requestsWithoutNamesAreRefused()
    {
        TIBBackupService backup;
        backup.SetBackupFile({u"a.fbk"_s});
        QVERIFY_THROWS_EXCEPTION(EIBError, backup.StartRequest());
        backup.SetDatabaseName(u"a.fdb"_s);
        backup.SetBackupFile({});
        QVERIFY_THROWS_EXCEPTION(EIBError, backup.StartRequest());
        backup.SetBackupFile({u" "_s});
        QVERIFY_THROWS_EXCEPTION(EIBError, backup.StartRequest());

        TIBRestoreService restore;
        restore.SetBackupFile({u"a.fbk"_s});
        QVERIFY_THROWS_EXCEPTION(EIBError, restore.StartRequest());
        TIBValidationService validation;
        QVERIFY_THROWS_EXCEPTION(EIBError, validation.StartRequest());
    }

    // The option byte may map to several options words or share one: 0x60 (sweep and validate)
    // gives the single word 0x3, 0x80 alone gives 0x81, and 0 writes no options item at all.
    void validationRequest_data()
    {
        QTest::addColumn<int>("optionByte");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("validate: check + validate") << 0x42 << QStringList{u"0x1"_s, u"0x10"_s};
        QTest::newRow("repair: mend + full") << 0x90 << QStringList{u"0x84"_s};
        QTest::newRow("sweep") << 0x20 << QStringList{u"0x2"_s};
        QTest::newRow("full alone validates") << 0x80 << QStringList{u"0x81"_s};
        QTest::newRow("limbo, ignore checksum, kill shadows")
            << 0x0D << QStringList{u"0x68"_s};
        QTest::newRow("sweep + validate share the first word")
            << 0x60 << QStringList{u"0x3"_s};
        QTest::newRow("nothing") << 0 << QStringList{};
    }

    // The expected list is the action and the database name, then one options item per word of the
    // row, in that order.
    void validationRequest()
    {
        QFETCH(int, optionByte);
        QFETCH(QStringList, words);
        TIBValidationService service;
        service.SetDatabaseName(u"srv.fdb"_s);
        service.SetOptions(TValidateOptions::fromInt(static_cast<unsigned>(optionByte)));
        QStringList expected{action(isc_action_svc_repair), item(isc_spb_dbname, u"srv.fdb"_s)};
        for (const QString &word : std::as_const(words))
            expected.append(u"%1 %2"_s.arg(isc_spb_options).arg(word));
        QCOMPARE(readRequest(service.StartRequest(), repairKinds), expected);
    }

    // Add writes the name, then the user and group ids, then password, first and last name. Modify
    // drops empty texts. Delete writes only the name, whatever else is set. The middle name is
    // never set, so it never appears.
    void userRequest_data()
    {
        QTest::addColumn<int>("act");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("expected");
        const QString name = item(isc_spb_sec_username, u"IVAN"_s);
        const QStringList numbers{number(isc_spb_sec_userid, 7), number(isc_spb_sec_groupid, 3)};
        QTest::newRow("add with every text")
            << int(TSecurityAction::ActionAddUser) << u"pw"_s << u"Иван"_s << u"Петров"_s
            << (QStringList{action(isc_action_svc_add_user), name} + numbers
                + QStringList{item(isc_spb_sec_password, u"pw"_s),
                              item(isc_spb_sec_firstname, u"Иван"_s),
                              item(isc_spb_sec_lastname, u"Петров"_s)});
        QTest::newRow("modify leaves out empty texts")
            << int(TSecurityAction::ActionModifyUser) << QString() << QString() << u"P"_s
            << (QStringList{action(isc_action_svc_modify_user), name} + numbers
                + QStringList{item(isc_spb_sec_lastname, u"P"_s)});
        QTest::newRow("delete sends the name only")
            << int(TSecurityAction::ActionDeleteUser) << u"pw"_s << u"I"_s << u"P"_s
            << QStringList{action(isc_action_svc_delete_user), name};
    }

    // Ids 7 and 3 are set in every row; delete must still leave them out.
    void userRequest()
    {
        QFETCH(int, act);
        QFETCH(QString, password);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, expected);
        TIBSecurityService service;
        service.SetUserName(u"IVAN"_s);
        service.SetPassword(password);
        service.SetFirstName(first);
        service.SetLastName(last);
        service.SetUserID(7);
        service.SetGroupID(3);
        service.SetSecurityAction(static_cast<TSecurityAction>(act));
        QCOMPARE(readRequest(service.StartRequest(), userKinds), expected);
    }

    // Add refuses an empty name and any name with a blank, leading blank or tab. Modify and delete
    // are checked only for empty against plain names.
    void userRequestRefusals_data()
    {
        QTest::addColumn<int>("act");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        const int add = int(TSecurityAction::ActionAddUser);
        const int modify = int(TSecurityAction::ActionModifyUser);
        const int del = int(TSecurityAction::ActionDeleteUser);
        QTest::newRow("add empty") << add << QString() << true;
        QTest::newRow("add with a blank") << add << u"IVAN PETROV"_s << true;
        QTest::newRow("add with a leading blank") << add << u" IVAN"_s << true;
        QTest::newRow("add with a tab") << add << u"IVAN\tP"_s << true;
        QTest::newRow("add plain") << add << u"IVAN"_s << false;
        QTest::newRow("modify empty") << modify << QString() << true;
        QTest::newRow("modify plain") << modify << u"IVAN"_s << false;
        QTest::newRow("delete empty") << del << QString() << true;
        QTest::newRow("delete plain") << del << u"IVAN"_s << false;
    }

    void userRequestRefusals()
    {
        QFETCH(int, act);
        QFETCH(QString, name);
        QFETCH(bool, refused);
        TIBSecurityService service;
        service.SetUserName(name);
        service.SetSecurityAction(static_cast<TSecurityAction>(act));
        // A try/catch instead of QVERIFY_THROWS_EXCEPTION lets one test body expect either
        // outcome, depending on the row.
        bool thrown = false;
        try {
            service.StartRequest();
        } catch (const EIBError &) {
            thrown = true;
        }
        QCOMPARE(thrown, refused);
    }

    // The fourth argument lists to_eof, whose data is read after a two-byte length (03 00, so
    // three bytes). The end byte closes the list and is not returned as an item, which is why only
    // two items come back.
    void replyParsing()
    {
        // A to_eof item with three bytes, then truncated, then the end.
        const QByteArray reply = "\x3f\x03\x00"_ba + "abc" + char(isc_info_truncated)
                                 + char(isc_info_end);
        const auto items = parseServiceReply(reply.constData(), reply.size(), {},
                                             {isc_info_svc_to_eof});
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].tag, static_cast<unsigned char>(isc_info_svc_to_eof));
        QCOMPARE(items[0].data, "abc"_ba);
        QCOMPARE(items[1].tag, static_cast<unsigned char>(isc_info_truncated));

        // A length running past the buffer, and a reply without its end.
        const QByteArray overrun = "\x3f\x09\x00"_ba + "abc" + char(isc_info_end);
        QVERIFY_THROWS_EXCEPTION(EIBError, parseServiceReply(overrun.constData(), overrun.size(),
                                                             {}, {isc_info_svc_to_eof}));
        // This reply has no end byte, and the parser must throw rather than report it as complete.
        const QByteArray endless = "\x43\x01\x00\x00\x00"_ba;
        QVERIFY_THROWS_EXCEPTION(EIBError, parseServiceReply(endless.constData(), endless.size(),
                                                             {isc_info_svc_running}, {}));
    }

    // An empty chunk gives no lines, and a final line break adds no empty line. Blank lines inside
    // are kept, and a trailing '\r' of each line is dropped.
    void splitLines_data()
    {
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("one line") << u"a\n"_s << QStringList{u"a"_s};
        QTest::newRow("blank line kept") << u"a\n\nb\n"_s << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("last line without break") << u"a\nb"_s << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("crlf") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    }

    void splitLines()
    {
        QFETCH(QString, chunk);
        QFETCH(QStringList, lines);
        QCOMPARE(TIBCustomService::SplitLines(chunk), lines);
    }
};

// Runs the tests with a QCoreApplication, no GUI.
QTEST_GUILESS_MAIN(TestServiceRequests)
#include "tst_servicerequests.moc"
