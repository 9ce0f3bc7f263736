/*
 * Tests for the settings file: TConfigData written as a windows-1251 XML document by SaveSettings
 * or SaveToXML and read back by LoadSettings or LoadFromXML. Each test works in one temporary
 * folder with numbered file names. It points the static default file name at a path that never
 * exists, so constructing TConfigData reads nothing, and cleanup resets it after every test.
 * Message boxes are recorded by MessageBoxRecorder or answered by Answering instead of being
 * shown. The tests cover exact bytes, round trips, how lenient the reader is, names the file
 * cannot hold, the lock file that saves take turns by, temporary-file cleanup, owners and modes,
 * links, and .bak copies of files that could not be read.
 */
#include "common/messages.h"
#include "common/textcodec.h"
#include "config/configdata.h"
#include "config/logdata.h"
#include "config/password.h"
#include "config/settingsfile.h"
#include "config/storabletext.h"
#include "platform/messagebox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// QVERIFY here returns only from this helper; the calling test goes on even when the write failed.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// What the program writes to standard output while `action` runs.
QByteArray captureStdout(const std::function<void()> &action)
{
    // If the temporary file cannot be opened, a marker text is returned instead, so checks on the
    // output fail visibly.
    QTemporaryFile sink;
    if (!sink.open())
        return "cannot capture";
    // Flushing first keeps earlier buffered output out of the capture. dup keeps the real stdout,
    // and dup2 points descriptor 1 at the temporary file.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(sink.handle(), STDOUT_FILENO);
    action();
    // The second flush writes out what the action left in the stdio buffer before stdout is
    // pointed back; without it, that text would go to the real stdout.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // After dup2, the sink's descriptor shares its file offset with the writes made through
    // descriptor 1, so it has to be rewound before reading.
    sink.seek(0);
    return sink.readAll();
}

// A document in the file's code page, from text written here in UTF-8.
QByteArray settingsDocument(const QString &body)
{
    // Prepends the same declaration the writer emits and converts to windows-1251, so hand-written
    // documents match what a save produces.
    return TextCodec::toCp1251(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"_s + body);
}

// Answers every box by calling `answer`, which may do what another program
// does while the box is open.
class Answering final : public Platform::MessageBoxHandler
{
public:
    // Installs itself as the box handler and keeps the one it replaced; the destructor puts that
    // one back, so instances must be destroyed in the reverse order of creation. Copying is
    // deleted so no second instance can restore the handler twice.
    explicit Answering(std::function<int(const QString &, unsigned)> answer)
        : m_answer(std::move(answer))
        , m_previous(Platform::setMessageBoxHandler(this))
    {
    }
    ~Answering() override { Platform::setMessageBoxHandler(m_previous); }
    Answering(const Answering &) = delete;
    Answering &operator=(const Answering &) = delete;

    // The caption is ignored; the callback sees the text and flags and returns the button id.
    int show(const QString &text, const QString &, unsigned flags) override
    {
        return m_answer(text, flags);
    }
    void beep() override {}

private:
    std::function<int(const QString &, unsigned)> m_answer;
    Platform::MessageBoxHandler *m_previous;
};

// Sets every field to a value other than its default, including Cyrillic text, '&', angle brackets
// and an empty table description, so the writer's escaping and empty elements are all exercised.
// SetPassword takes the plain password; roundTrip checks that GetPassword gives it back.
TDBInfo fullRecord()
{
    TDBInfo info;
    info.Description = u"Склад «Север»"_s;
    info.Protocol = u"TCP"_s;
    info.SetPassword(u"masterkey"_s);
    info.Server = u"srv"_s;
    info.Database = u"/data/sklad.fdb"_s;
    info.CharSet = u"WIN1251"_s;
    info.Script = u"/data/create & fill.sql"_s;
    info.Dialect = 3;
    info.PageSize = 8192;
    info.Default = false;
    info.BackupDir = u"/backup/склад"_s;
    info.BackupFile = u"sklad.fbk"_s;
    info.AddDateTime = true;
    info.BackupDefault = false;
    info.BackupOptions = TBackupOption::IgnoreChecksums | TBackupOption::NoGarbageCollection |
                         TBackupOption::ConvertExtTables;
    info.RestoreLast = true;
    info.RestoreOptions = TRestoreOption::Replace | TRestoreOption::UseAllSpace;
    info.Tables = {
        {u"DOCS"_s, u"Документы <все>"_s}, {u"ЖУРНАЛ"_s, QString()}, {u"A_LOG"_s, u"журнал"_s}};
    info.Generators = {{u"GEN_DOC_ID"_s, u"номер документа"_s}};
    return info;
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    // One folder for all tests, removed with the test object.
    QTemporaryDir m_dir;
    // Incremented by each freshPath and by the tests that make their own folders, so no two files
    // or folders share a name.
    int m_counter = 0;

    QString freshPath(const QString &name = u"s"_s)
    {
        return m_dir.filePath(u"%1-%2.settings"_s.arg(name).arg(++m_counter));
    }

    // The default file name must be set before construction, because the constructor reads that
    // file. SaveOnExit is cleared so the destructor writes nothing.
    std::unique_ptr<TConfigData> emptyConfig()
    {
        TConfigData::setDefaultFileName(m_dir.filePath(u"never-there.settings"_s));
        auto config = std::make_unique<TConfigData>();
        config->SaveOnExit = false;
        return config;
    }

    // A configuration loaded from a document given as text.
    std::unique_ptr<TConfigData> loaded(const QString &body, bool *result = nullptr)
    {
        const QString file = freshPath(u"doc"_s);
        writeBytes(file, settingsDocument(body));
        auto config = emptyConfig();
        const bool ok = config->LoadSettings(file);
        if (result)
            *result = ok;
        return config;
    }

    // Descriptions and database names are compared one by one before operator==, so a failure
    // names the field that differs.
    static void compareModels(const TConfigData &a, const TConfigData &b)
    {
        QCOMPARE(a.Configured, b.Configured);
        QCOMPARE(a.ActiveDB, b.ActiveDB);
        QCOMPARE(a.Accounts.lines(), b.Accounts.lines());
        QCOMPARE(a.Databases.size(), b.Databases.size());
        for (std::size_t i = 0; i < a.Databases.size(); ++i) {
            QCOMPARE(a.Databases[i].Description, b.Databases[i].Description);
            QCOMPARE(a.Databases[i].GetDatabaseName(), b.Databases[i].GetDatabaseName());
            QVERIFY(a.Databases[i] == b.Databases[i]);
        }
    }

private Q_SLOTS:
    void cleanup() { TConfigData::setDefaultFileName(QString()); }

    // The third record has its Password set directly instead of through SetPassword, and must
    // survive as it is. The account lookup ignores case: "бухгалтер" finds "Бухгалтер". Saving the
    // reread model must give the same bytes, so the writer's output depends only on the model.
    void roundTrip()
    {
        auto written = emptyConfig();
        written->Configured = true;
        written->ActiveDB = 1;
        TDBInfo second;
        second.Description = u"Local"_s;
        second.SetDatabaseName(u"C:\\data\\base.gdb"_s);
        TDBInfo third;
        third.Description = u"Alias only"_s;
        third.SetDatabaseName(u"employee"_s);
        third.Password = u"plain by hand"_s;
        written->Databases = {fullRecord(), second, third};
        written->SetAccount(u"OPERATOR"_s, u"op"_s);
        written->SetAccount(u"Бухгалтер"_s, u"пароль"_s);

        const QString file = freshPath();
        QVERIFY(written->SaveSettings(file));
        auto read = emptyConfig();
        QVERIFY(read->LoadSettings(file));
        compareModels(*read, *written);
        QCOMPARE(read->GetAccountPassword(u"бухгалтер"_s), u"пароль"_s);
        QCOMPARE(read->Databases[0].GetPassword(), u"masterkey"_s);
        // The same model writes the same file again.
        const QString again = freshPath();
        QVERIFY(read->SaveSettings(again));
        QCOMPARE(readBytes(again), readBytes(file));
    }

    void emptyConfigurationBytes()
    {
        // The exact bytes of an empty model: tab indentation, self-closed empty groups, and
        // ActiveDB 0 written even with no databases.
        auto config = emptyConfig();
        const QString file = freshPath();
        QVERIFY(config->SaveSettings(file));
        QCOMPARE(readBytes(file), QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                             "<Settings Configured=\"False\">\n"
                                             "\t<Databases/>\n"
                                             "\t<Accounts/>\n"
                                             "\t<ActiveDB>0</ActiveDB>\n"
                                             "</Settings>\n"));
    }

    void oneDatabaseBytes()
    {
        auto config = emptyConfig();
        config->Configured = true;
        TDBInfo info = fullRecord();
        // The stored form is set directly, so the expected bytes do not depend on how SetPassword
        // stores a password.
        info.Password = u"#5A3B3839"_s;
        config->Databases = {info};
        config->Accounts.add(u"SYSDBA=#5A3B3839"_s);
        config->ActiveDB = -1;
        const QString file = freshPath();
        QVERIFY(config->SaveSettings(file));

        // Server and path are written as one "srv:/data/sklad.fdb" element. Flags come out as
        // True/False, and fields fullRecord leaves alone keep their defaults (AddDayOfWeek False,
        // Restore Default True). Tables are written in name order, with an empty description as a
        // self-closed element.
        const QString expected = uR"(<?xml version="1.0" encoding="windows-1251"?>
<Settings Configured="True">
	<Databases>
		<Database>
			<Description>Склад «Север»</Description>
			<Protocol>TCP</Protocol>
			<Password>#5A3B3839</Password>
			<Database>srv:/data/sklad.fdb</Database>
			<CharSet>WIN1251</CharSet>
			<Script>/data/create &amp; fill.sql</Script>
			<Dialect>3</Dialect>
			<PageSize>8192</PageSize>
			<Default>False</Default>
			<Backup>
				<Dir>/backup/склад</Dir>
				<FileName>sklad.fbk</FileName>
				<AddDateTime>True</AddDateTime>
				<AddDayOfWeek>False</AddDayOfWeek>
				<Default>False</Default>
				<IgnoreChecksums>True</IgnoreChecksums>
				<IgnoreLimbo>False</IgnoreLimbo>
				<MetadataOnly>False</MetadataOnly>
				<NoGarbageCollection>True</NoGarbageCollection>
				<OldMetadataDesc>False</OldMetadataDesc>
				<NonTransportable>False</NonTransportable>
				<ConvertExtTables>True</ConvertExtTables>
			</Backup>
			<Restore>
				<Default>True</Default>
				<RestoreLast>True</RestoreLast>
				<DeactivateIndexes>False</DeactivateIndexes>
				<NoShadow>False</NoShadow>
				<NoValidityCheck>False</NoValidityCheck>
				<OneRelationAtATime>False</OneRelationAtATime>
				<Replace>True</Replace>
				<CreateNewDB>False</CreateNewDB>
				<UseAllSpace>True</UseAllSpace>
			</Restore>
			<Tables>
				<A_LOG>журнал</A_LOG>
				<DOCS>Документы &lt;все&gt;</DOCS>
				<ЖУРНАЛ/>
			</Tables>
			<Generators>
				<GEN_DOC_ID>номер документа</GEN_DOC_ID>
			</Generators>
		</Database>
	</Databases>
	<Accounts>
		<SYSDBA>#5A3B3839</SYSDBA>
	</Accounts>
	<ActiveDB>-1</ActiveDB>
</Settings>
)"_s;
        // The expected text is converted the same way, so the comparison is on the bytes actually
        // on disk.
        const QByteArray bytes = readBytes(file);
        QCOMPARE(bytes, TextCodec::toCp1251(expected));
        // windows-1251 on disk: "Склад" is D1 EA EB E0 E4.
        QVERIFY(bytes.contains("\xD1\xEA\xEB\xE0\xE4"));
    }

    // Characters that windows-1251 lacks become character references and
    // come back unchanged; so do line breaks and markup characters.
    void textsOutsideCodePage()
    {
        // U+8868 (表) has no windows-1251 byte and must be written as the decimal reference
        // &#34920;. The emoji outside the BMP, CR LF, tab and quotes must also read back equal.
        auto written = emptyConfig();
        TDBInfo info;
        info.Description = u"База 表 € \"q\" 'a' <&>\r\nвторая строка\tтаб"_s;
        info.Tables[u"T"_s] = u"😀"_s;
        written->Databases = {info};
        const QString file = freshPath();
        QVERIFY(written->SaveSettings(file));
        QVERIFY(readBytes(file).contains("&#34920;"));
        auto read = emptyConfig();
        QVERIFY(read->LoadSettings(file));
        compareModels(*read, *written);
    }

    void duplicateAccountsWriteFirstPassword()
    {
        // The two names differ only in case. Both elements are written with the first account's
        // password, and reading gives back both lines with that password.
        auto written = emptyConfig();
        written->Accounts.add(u"ADMIN=#5A3B3839"_s);
        written->Accounts.add(u"admin=#5A3838"_s);
        const QString file = freshPath();
        QVERIFY(written->SaveSettings(file));
        const QByteArray bytes = readBytes(file);
        QVERIFY(bytes.contains("<ADMIN>#5A3B3839</ADMIN>"));
        QVERIFY(bytes.contains("<admin>#5A3B3839</admin>"));
        auto read = emptyConfig();
        QVERIFY(read->LoadSettings(file));
        QCOMPARE(read->Accounts.lines(), (QStringList{u"ADMIN=#5A3B3839"_s, u"admin=#5A3B3839"_s}));
    }

    // Only "true" in any case counts as configured: "1" and a missing attribute read false,
    // although "1" is read as true for the flags inside a record (readerRules).
    void configuredAttribute_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("configured");
        QTest::newRow("True") << u"<Settings Configured=\"True\"/>"_s << true;
        QTest::newRow("true") << u"<Settings Configured=\"true\"/>"_s << true;
        QTest::newRow("TRUE") << u"<Settings Configured=\"TRUE\"/>"_s << true;
        QTest::newRow("1") << u"<Settings Configured=\"1\"/>"_s << false;
        QTest::newRow("False") << u"<Settings Configured=\"False\"/>"_s << false;
        QTest::newRow("missing") << u"<Settings/>"_s << false;
    }

    void configuredAttribute()
    {
        QFETCH(QString, root);
        QFETCH(bool, configured);
        bool ok = false;
        auto config = loaded(root, &ok);
        QVERIFY(ok);
        QCOMPARE(config->Configured, configured);
    }

    // Inside a record, a missing flag reads false. A missing Backup or Restore group leaves its
    // Default flag true, while an empty group present makes it false. A missing Dialect reads 0.
    void recordDefaultsWhenElementsMissing()
    {
        auto config = loaded(uR"(<Settings>
  <Databases>
    <Database><Description>bare</Description></Database>
    <Database><Description>empty groups</Description><Backup/><Restore/></Database>
  </Databases>
</Settings>)"_s);
        QCOMPARE(config->Databases.size(), std::size_t(2));
        const TDBInfo &bare = config->Databases[0];
        QVERIFY(!bare.Default); // every field is assigned: missing reads false
        QVERIFY(bare.BackupDefault);
        QVERIFY(bare.RestoreDefault);
        QCOMPARE(bare.Dialect, 0);
        QVERIFY(bare.GetDatabaseName().isEmpty());
        const TDBInfo &groups = config->Databases[1];
        QVERIFY(!groups.BackupDefault);
        QVERIFY(!groups.RestoreDefault);
    }

    void readerRules()
    {
        // The reader skips comments, unknown elements and text between records, and takes any
        // element name inside Databases as a record. For a repeated element, the first one wins.
        // Numbers are trimmed, an empty Dialect gives 0, and flags read "-1", "1" and any case of
        // "true" as true. A database without "server:" fills Database alone. CDATA is read as
        // text, a blank CharSet becomes empty, and an empty account element gives "name=".
        auto config = loaded(uR"(<!-- written by hand -->
<Settings Configured="True">
  <Unknown>ignored</Unknown>
  <ActiveDB>7</ActiveDB>
  <Accounts>
    <SYSDBA>#5A3B3839</SYSDBA>
    <sysdba>second</sysdba>
    <Пользователь/>
  </Accounts>
  <Databases>
    <Anything>
      <PageSize>
        4096
      </PageSize>
      <Backup>
        <IgnoreLimbo>-1</IgnoreLimbo>
        <Default>0</Default>
        <MetadataOnly>tRuE</MetadataOnly>
        <NonTransportable>False</NonTransportable>
        <FileName>a.fbk</FileName>
      </Backup>
      <Database>C:\data\base.gdb</Database>
      <Description>first</Description>
      <Description>second</Description>
      <Dialect/>
      <Default>1</Default>
      <Password>#5A3B3839</Password>
      <Script><![CDATA[a<b&c]]></Script>
      <CharSet>  </CharSet>
      <Tables>
        <T1>first</T1>
        <T1>second</T1>
        <Z0/>
        <!-- a comment -->
      </Tables>
      <Restore><RestoreLast>1</RestoreLast><OneRelationAtATime>1</OneRelationAtATime></Restore>
    </Anything>
    text between records
  </Databases>
</Settings>)"_s);
        QVERIFY(config->Configured);
        QCOMPARE(config->ActiveDB, 7); // not checked against the list
        QCOMPARE(config->Accounts.lines(),
                 (QStringList{u"SYSDBA=#5A3B3839"_s, u"sysdba=second"_s, u"Пользователь="_s}));
        QCOMPARE(config->Databases.size(), std::size_t(1));
        const TDBInfo &info = config->Databases[0];
        QCOMPARE(info.Description, u"first"_s);
        QCOMPARE(info.PageSize, 4096);
        QCOMPARE(info.Dialect, 0);
        QVERIFY(info.Default);
        QCOMPARE(info.Server, QString());
        QCOMPARE(info.Database, u"C:\\data\\base.gdb"_s);
        QCOMPARE(info.Password, u"#5A3B3839"_s); // kept in its stored form
        QCOMPARE(info.Script, u"a<b&c"_s);
        QCOMPARE(info.CharSet, QString());
        QCOMPARE(info.BackupFile, u"a.fbk"_s);
        QVERIFY(!info.BackupDefault);
        QCOMPARE(info.BackupOptions, TBackupOption::IgnoreLimbo | TBackupOption::MetadataOnly);
        QVERIFY(info.RestoreLast);
        QVERIFY(!info.RestoreDefault);
        QCOMPARE(info.RestoreOptions, TRestoreOptions(TRestoreOption::OneRelationAtATime));
        QCOMPARE(info.Tables.size(), std::size_t(2));
        QCOMPARE(info.Tables.at(u"T1"_s), u"first"_s);
        QCOMPARE(info.Tables.at(u"Z0"_s), QString());
        QVERIFY(info.Generators.empty());
    }

    void missingActiveDBKeepsValue()
    {
        // The file has a Databases element but no ActiveDB and no Accounts.
        const QString file = freshPath();
        writeBytes(file, settingsDocument(u"<Settings><Databases/></Settings>"_s));
        auto config = emptyConfig();
        config->ActiveDB = 5;
        config->Accounts.add(u"OLD=x"_s);
        config->Databases = {TDBInfo()};
        QVERIFY(config->LoadSettings(file));
        // ActiveDB keeps its earlier value when the element is missing, while accounts and
        // databases are cleared.
        QCOMPARE(config->ActiveDB, 5);
        QVERIFY(config->Accounts.isEmpty()); // emptied even without the element
        QVERIFY(config->Databases.empty());
    }

    void otherEncodingsRead()
    {
        // Written in UTF-8 with a matching declaration; the reader must follow the declaration,
        // not assume windows-1251.
        const QString file = freshPath();
        writeBytes(file,
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Settings><Databases>"
                                  "<Database><Description>Юникод</Description></Database>"
                                  "</Databases></Settings>")
                       .toUtf8());
        auto config = emptyConfig();
        QVERIFY(config->LoadSettings(file));
        QCOMPARE(config->Databases.at(0).Description, u"Юникод"_s);
    }

    void unreadableFilesAreSilent_data()
    {
        // The folder row needs a directory, which a data row cannot make; the test body makes it
        // from the row's tag.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("create");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("truncated")
            << QByteArray("<?xml version=\"1.0\"?>\n<Settings Configured=\"True\">\n\t<Data")
            << true;
        QTest::newRow("not well-formed") << QByteArray("<Settings><Databases></Settings>") << true;
        QTest::newRow("not xml") << QByteArray("\x00\x01garbage\xFF", 11) << true;
        QTest::newRow("other root")
            << QByteArray("<Config Configured=\"True\"><ActiveDB>3</ActiveDB></Config>") << true;
        QTest::newRow("folder") << QByteArray() << false;
    }

    void unreadableFilesAreSilent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, create);
        // A model read before stays as it was.
        const QString good = freshPath();
        {
            auto source = emptyConfig();
            source->Configured = true;
            source->ActiveDB = 1;
            source->Databases = {fullRecord(), fullRecord()};
            source->SetAccount(u"U"_s, u"p"_s);
            QVERIFY(source->SaveSettings(good));
        }
        auto config = emptyConfig();
        QVERIFY(config->LoadSettings(good));
        // A second model loaded from the same file is the reference the first must still equal
        // after the failed load.
        auto reference = emptyConfig();
        QVERIFY(reference->LoadSettings(good));

        QString bad = freshPath(u"bad"_s);
        if (create)
            writeBytes(bad, bytes);
        // Only this row swaps the path for a folder it makes on the spot.
        if (QByteArray(QTest::currentDataTag()) == "folder") {
            bad = m_dir.filePath(u"a-folder"_s);
            QDir().mkpath(bad);
        }
        Platform::MessageBoxRecorder boxes;
        // Each of these inputs reads as success, shows no box and leaves the model as it was.
        QVERIFY(config->LoadSettings(bad));
        QVERIFY(boxes.boxes().isEmpty());
        compareModels(*config, *reference);
    }

    void valueThatDoesNotConvert_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("window") << false;
        QTest::newRow("silent") << true;
    }

    void valueThatDoesNotConvert()
    {
        // The same file is loaded with and without Silent; only whether a box appears differs.
        QFETCH(bool, silent);
        const QString logFile = freshPath(u"log"_s);
        TLogData log;
        log.SetFileName(logFile);

        const QString file = freshPath();
        // The second record's Dialect does not convert. Everything from that record on is not
        // read, including ActiveDB and Accounts, which come after it in the file.
        writeBytes(file, settingsDocument(uR"(<Settings Configured="True">
  <Databases>
    <Database><Description>one</Description><Dialect>3</Dialect></Database>
    <Database><Description>two</Description><Dialect>abc</Dialect></Database>
    <Database><Description>three</Description></Database>
  </Databases>
  <ActiveDB>2</ActiveDB>
  <Accounts><NEW>x</NEW></Accounts>
</Settings>)"_s));
        auto config = emptyConfig();
        config->Silent = silent;
        config->ActiveDB = 9;
        config->Accounts.add(u"OLD=y"_s);
        // Four empty records before loading show that the model's list is replaced by what was
        // read, one record, not merged.
        config->Databases = {TDBInfo(), TDBInfo(), TDBInfo(), TDBInfo()};

        Platform::MessageBoxRecorder boxes;
        QVERIFY(!config->LoadSettings(file));
        QVERIFY(config->Configured);
        QCOMPARE(config->Databases.size(), std::size_t(1));
        QCOMPARE(config->Databases[0].Description, u"one"_s);
        // Configured comes before the bad value and is read; ActiveDB and Accounts come after it
        // and keep their values from before the load.
        QCOMPARE(config->ActiveDB, 9);
        QCOMPARE(config->Accounts.lines(), QStringList{u"OLD=y"_s});

        // What was not read is said, and the whole file is kept aside
        // before anything could be saved over it.
        const QString skipped = u"Не прочитаны: описания баз данных с №2 (\"two\") по №3 "
                                "включительно (2 из 3); выбор текущей базы данных; все учетные "
                                "записи (1)."_s;
        const QString kept = u"весь файл сохранен как \"%1.bak\"."_s.arg(file);
        QCOMPARE(readBytes(file + u".bak"_s), readBytes(file));

        const QString logText = QString::fromUtf8(readBytes(logFile));
        const QStringList logLines = logText.split(u'\n', Qt::SkipEmptyParts);
        // Exactly two log lines: first the conversion error naming "abc", then what was skipped
        // and where the file was kept.
        QCOMPARE(logLines.size(), 2);
        QVERIFY2(logLines[0].contains(u"abc"_s), qPrintable(logText));
        QVERIFY2(logLines[1].contains(skipped) && logLines[1].endsWith(kept), qPrintable(logText));
        if (silent) {
            QVERIFY(boxes.boxes().isEmpty());
            return;
        }
        QCOMPARE(boxes.boxes().size(), 1);
        const auto &box = boxes.boxes().first();
        QCOMPARE(box.caption, u"Торналин"_s);
        QCOMPARE(box.flags, 0x10u);
        QVERIFY2(box.text.startsWith(Msg(0) + u"\n\""_s), qPrintable(box.text));
        // The exception text between the quotes is the first line in the
        // log, what was skipped the second.
        const qsizetype end = box.text.indexOf(u"\"\n\n"_s);
        QVERIFY2(end > 0, qPrintable(box.text));
        // The error text sits between Msg(0) followed by newline and quote, and the closing quote
        // followed by two newlines; it must match the end of the first log line.
        const QString error = box.text.mid(Msg(0).size() + 2, end - Msg(0).size() - 2);
        QVERIFY(logLines[0].endsWith(u' ' + error));
        // Checks that the skipped-items text follows the quoted error directly.
        QVERIFY2(box.text.endsWith(u"\"\n\n"_s + skipped + box.text.section(skipped, 1)),
                 qPrintable(box.text));
        QVERIFY2(box.text.endsWith(kept), qPrintable(box.text));

        // Nothing is saved while nothing changed; a change replaces the file
        // and the copy made at the start stays the one copy.
        config->SaveOnExit = false;
        // The model has not changed, so the file must stay byte for byte as it was.
        QVERIFY(config->SaveSettings(file));
        QCOMPARE(readBytes(file), readBytes(file + u".bak"_s));
        config->Configured = false;
        QVERIFY(config->SaveSettings(file));
        // After a change the file is replaced, the .bak from the load keeps the old text, and no
        // second copy (.bak1) is made.
        QVERIFY(!readBytes(file).contains("two"));
        QVERIFY(readBytes(file + u".bak"_s).contains("two"));
        QVERIFY(!QFile::exists(file + u".bak1"_s));
    }

    void badElementNames_data()
    {
        // Each row gives a bad name either for a generator or for an account; the other column is
        // empty.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("account");
        QTest::newRow("digit first") << u"1TABLE"_s << QString();
        QTest::newRow("blank") << u"MY TABLE"_s << QString();
        QTest::newRow("dollar") << u"RDB$X"_s << QString();
        QTest::newRow("outside code page") << u"表"_s << QString();
        QTest::newRow("account") << QString() << u"bad name"_s;
        QTest::newRow("account without name") << QString() << u"=#5A3B"_s;
    }

    // A name the file cannot hold (the editors refuse it on entry, but a file
    // written elsewhere may bring one) is left out and named; everything
    // else of the session is written.
    void badElementNames()
    {
        // The first save writes fullRecord alone, so the reread generators can be checked against
        // it.
        QFETCH(QString, table);
        QFETCH(QString, account);
        const QString folder = m_dir.filePath(u"names-%1"_s.arg(++m_counter));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/velmo.settings"_s;

        auto config = emptyConfig();
        config->Configured = true;
        config->Databases = {fullRecord()};
        QVERIFY(config->SaveSettings(file));

        if (!table.isEmpty())
            config->Databases[0].Generators[table] = u"x"_s;
        if (!account.isEmpty())
            config->Accounts.add(account.contains(u'=') ? account : account + u"=#5A3B"_s);
        config->Accounts.addPair(u"KEPT"_s, u"#5A3B"_s);
        config->Configured = false;

        Platform::MessageBoxRecorder boxes;
        // The save still succeeds, with one box listing what was left out, while Configured=false
        // and KEPT are written.
        QVERIFY(config->SaveSettings(file));
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().caption, u"Торналин"_s);
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        // The box names either the account, by the part before '=', or the generator with the
        // description of its record.
        const QString entry = table.isEmpty()
                                  ? u"учетная запись \"%1\""_s.arg(account.section(u'=', 0, 0))
                                  : u"генератор \"%1\" описания \"%2\""_s.arg(
                                        table, fullRecord().Description);
        QVERIFY2(boxes.boxes().first().text.contains(entry), qPrintable(boxes.boxes().first().text));

        auto reread = emptyConfig();
        QCOMPARE(LoadFromXML(*reread, file), SettingsLoad::Loaded);
        QVERIFY(!reread->Configured);
        // Only KEPT comes back and the generators are fullRecord's own, so the bad entry was
        // dropped and nothing else was lost.
        QCOMPARE(reread->Accounts.names(), QStringList{u"KEPT"_s});
        QCOMPARE(reread->Databases.front().Generators, fullRecord().Generators);
        // Beside it only the lock file that saves take turns by.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"velmo.settings"_s, u"velmo.settings.lock"_s}));
    }

    // One rule for names: what the editors accept the writer writes and the
    // reader gives back unchanged; what they refuse the writer refuses with
    // the same text.
    void nameRule_data()
    {
        // The name goes into a table, a generator and an account at once; the "Cyrillic outside
        // windows-1251" row is "Ѐ", which the file cannot hold.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("storable");
        QTest::newRow("plain") << u"ORDERS"_s << true;
        QTest::newRow("underscore, digits, dot, hyphen") << u"_T1.a-b"_s << true;
        QTest::newRow("Cyrillic") << u"Склад_Ёлки"_s << true;
        QTest::newRow("starts with xml") << u"xmlTable"_s << true;
        QTest::newRow("middle dot") << u"A·B"_s << true;
        QTest::newRow("numero sign") << u"T№1"_s << true;
        QTest::newRow("undeclared prefix") << u"ops:admin"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank inside") << u"a b"_s << false;
        QTest::newRow("blank only") << u" "_s << false;
        QTest::newRow("equals sign") << u"x=y"_s << false;
        QTest::newRow("dollar") << u"gen$x"_s << false;
        QTest::newRow("colon") << u"A:B:1"_s << false;
        QTest::newRow("prefix") << u"xml:a"_s << false;
        QTest::newRow("digit first") << u"1TABLE"_s << false;
        QTest::newRow("hyphen first") << u"-a"_s << false;
        QTest::newRow("outside windows-1251") << u"Ādam"_s << false;
        QTest::newRow("Cyrillic outside windows-1251") << u"Ѐ"_s << false;
    }

    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, storable);
        QCOMPARE(StorableText::isName(name), storable);

        auto config = emptyConfig();
        TDBInfo info = fullRecord();
        info.Tables = {{name, u"таблица"_s}};
        info.Generators = {{name, u"генератор"_s}};
        config->Databases = {info};
        config->Accounts.addPair(name, u"#5A3B"_s);
        const QString file = freshPath();
        // A refused name must make SaveToXML throw with nameRefusal's exact text before any file
        // is created.
        if (!storable) {
            try {
                SaveToXML(*config, file);
                QFAIL("the writer took a name the editors refuse");
            } catch (const ESettingsFileError &error) {
                QCOMPARE(error.message(), StorableText::nameRefusal(name));
            }
            QVERIFY(!QFile::exists(file));
            return;
        }
        // An accepted name must come back unchanged in all three places, with its account
        // password.
        SaveToXML(*config, file);
        auto reread = emptyConfig();
        QCOMPARE(LoadFromXML(*reread, file), SettingsLoad::Loaded);
        QCOMPARE(reread->Databases.size(), std::size_t(1));
        QCOMPARE(reread->Databases.front().Tables, info.Tables);
        QCOMPARE(reread->Databases.front().Generators, info.Generators);
        QCOMPARE(reread->Accounts.names(), QStringList{name});
        QCOMPARE(reread->Accounts.value(name), u"#5A3B"_s);
    }

    // A file written elsewhere may hold names the editors would not take:
    // those the file can give back stay as they are; those it cannot (no
    // windows-1251 character for them) are told at load, and the session's
    // changes are saved without them.
    void namesReadFromAnotherFile()
    {
        // The file is UTF-8 so it can hold Ω, which windows-1251 cannot; A·B, T№1 and ops:admin
        // can be held and are accepted.
        const QString file = freshPath(u"utf8"_s);
        writeBytes(file, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<Settings Configured=\"True\"><Databases><Database>"
                         "<Description>Склад</Description><Default>False</Default>"
                         "<Tables><A·B>точка</A·B><T№1>номер</T№1><Ω>омега</Ω></Tables>"
                         "</Database></Databases>"
                         "<Accounts><ops:admin>#5A3B</ops:admin><Ωmega>#5A3B</Ωmega></Accounts>"
                         "<ActiveDB>0</ActiveDB></Settings>"_s.toUtf8());
        auto config = emptyConfig();
        Platform::MessageBoxRecorder boxes;
        // Loading succeeds with one box that names only the names the file could not hold.
        QVERIFY(config->LoadSettings(file));
        QCOMPARE(boxes.boxes().size(), 1);
        const QString told = boxes.boxes().first().text;
        QCOMPARE(boxes.boxes().first().flags, 0x30u);
        QVERIFY2(told.contains(u"таблица \"Ω\" описания \"Склад\""_s), qPrintable(told));
        QVERIFY(told.contains(u"учетная запись \"Ωmega\""_s));
        QVERIFY(!told.contains(u"A·B"_s) && !told.contains(u"T№1"_s) && !told.contains(u"ops:admin"_s));

        // The box list is cleared so the save's box is counted on its own.
        boxes.clear();
        config->Databases.front().BackupDir = u"/backup"_s;
        // The save names the dropped table again in its box; the account is not checked here.
        QVERIFY(config->SaveSettings(file));
        QCOMPARE(boxes.boxes().size(), 1); // what was left out
        QVERIFY(boxes.boxes().first().text.contains(u"таблица \"Ω\" описания \"Склад\""_s));
        auto reread = emptyConfig();
        QCOMPARE(LoadFromXML(*reread, file), SettingsLoad::Loaded);
        const TDBInfo &info = reread->Databases.front();
        QCOMPARE(info.BackupDir, u"/backup"_s);
        // The other tables and the account stay, along with the session's change to BackupDir.
        QCOMPARE(info.Tables, (TNameMap{{u"A·B"_s, u"точка"_s}, {u"T№1"_s, u"номер"_s}}));
        QCOMPARE(reread->Accounts.lines(), QStringList{u"ops:admin=#5A3B"_s});
    }

    void linkChains_data()
    {
        // Each entry is a link name in the folder; the last link points at sub/real.settings.
        QTest::addColumn<QStringList>("links"); // each one points at the next
        QTest::addColumn<bool>("relative");
        QTest::newRow("one link") << QStringList{u"velmo.settings"_s} << false;
        QTest::newRow("two links") << QStringList{u"velmo.settings"_s, u"l1"_s} << false;
        QTest::newRow("three relative links")
            << QStringList{u"velmo.settings"_s, u"l1"_s, u"sub/l2"_s} << true;
    }

    // A settings file reached through links (the running user's) is written
    // where they end; the links stay links.
    void linkChains()
    {
        // With `relative`, each link's text is the target's path relative to the link's own
        // folder, so "sub/l2" must resolve from "sub".
        QFETCH(QStringList, links);
        QFETCH(bool, relative);
        const QString folder = m_dir.filePath(u"links-%1"_s.arg(++m_counter));
        QVERIFY(QDir().mkpath(folder + u"/sub"_s));
        const QString real = folder + u"/sub/real.settings"_s;
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QString link = folder + u'/' + links[i];
            const QString target = i + 1 < links.size() ? folder + u'/' + links[i + 1] : real;
            const QString text =
                relative ? QFileInfo(link).dir().relativeFilePath(target) : target;
            QVERIFY(QFile::link(text, link));
        }
        auto config = emptyConfig();
        config->Configured = true;
        // The save goes through the first link of the chain.
        QVERIFY(config->SaveSettings(folder + u'/' + links.first()));
        for (const QString &link : std::as_const(links)) {
            QVERIFY2(QFileInfo(folder + u'/' + link).isSymLink(), qPrintable(link));
            // No lock file may appear beside any link; saves through different links must meet at
            // one lock.
            QVERIFY2(!QFileInfo::exists(folder + u'/' + link + u".lock"_s), qPrintable(link));
        }
        QVERIFY(readBytes(real).contains("Configured=\"True\""));
        // Saves through any of the links take turns by one lock, beside the
        // file they all end at.
        QVERIFY(QFileInfo(real + u".lock"_s).isFile());
    }

    void refusalTexts()
    {
        // The refusal's first line quotes the name, and its second line starts the list of allowed
        // characters.
        QCOMPARE(StorableText::nameRefusal(u"a b"_s).section(u'\n', 0, 0),
                 u"Имя \"a b\" нельзя сохранить в файле настроек."_s);
        QVERIFY(StorableText::nameRefusal(u"a b"_s).section(u'\n', 1).startsWith(u"Допустимы"_s));
        // A password may hold any character windows-1251 has (€ included); the refusal for one it
        // lacks quotes that character.
        QVERIFY(StorableText::isPassword(u"пароль€"_s));
        QVERIFY(!StorableText::isPassword(u"pä€"_s));
        QVERIFY(StorableText::passwordRefusal(u"pä€"_s).contains(u"\"ä\""_s));
    }

    void controlCharactersFailTheSave()
    {
        // U+0007 cannot appear in an XML 1.0 document, not even as a character reference, so this
        // description cannot be written.
        auto config = emptyConfig();
        TDBInfo info;
        info.Description = u"bell\x07"_s;
        config->Databases = {info};
        const QString file = freshPath();
        Platform::MessageBoxRecorder boxes;
        // The save fails before creating the file and reports this in one box.
        QVERIFY(!config->SaveSettings(file));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(boxes.boxes().size(), 1);
    }

    void silentSaveFailureGoesToStdout()
    {
        auto config = emptyConfig();
        // Silent sends the failure to standard output instead of a box.
        config->Silent = true;
        const QString file = m_dir.filePath(u"no-such-folder/velmo.settings"_s);
        Platform::MessageBoxRecorder boxes;
        bool ok = true;
        const QByteArray out = captureStdout([&] { ok = config->SaveSettings(file); });
        QVERIFY(!ok);
        QVERIFY(boxes.boxes().isEmpty());
        const QString text = QString::fromUtf8(out);
        // The text is Msg(1), a line break and the reason in quotes followed by a line break: two
        // line breaks in all.
        QVERIFY2(text.startsWith(Msg(1) + u"\n\""_s), qPrintable(text));
        QVERIFY2(text.endsWith(u"\"\n"_s), qPrintable(text));
        QCOMPARE(text.count(u'\n'), 2);
    }

    void saveIntoMissingFolderShowsBox()
    {
        // Without Silent, the same failure goes to a box that starts with Msg(1).
        auto config = emptyConfig();
        Platform::MessageBoxRecorder boxes;
        QVERIFY(!config->SaveSettings(m_dir.filePath(u"no-such-folder/velmo.settings"_s)));
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes().first().text.startsWith(Msg(1)));
    }

    void newFileIsForItsOwnerOnly()
    {
        // An account password is set so the file has something to protect; the new file must be
        // readable and writable by its owner alone.
        const QString file = freshPath();
        auto config = emptyConfig();
        config->SetAccount(u"SYSDBA"_s, u"masterkey"_s);
        QVERIFY(config->SaveSettings(file));
        // Execute bits are masked out; Qt reports the owner's bits again as the User bits for the
        // running user, so both appear.
        QCOMPARE(QFile::permissions(file) & ~(QFile::ExeOwner | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // A failed save names the settings file and says why in Russian (the C
    // library's words follow the locale, English under cron), never naming
    // its temporary file.
    void failureNamesTheSettingsFile_data()
    {
        // Paths are relative to the test folder. plain-file is made a regular file, so a path
        // under it has a part that is not a folder.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing folder")
            << u"no-such-folder/velmo.settings"_s << u"нет такого файла или каталога"_s;
        QTest::newRow("folder is a file")
            << u"plain-file/velmo.settings"_s << u"часть пути не является каталогом"_s;
    }

    void failureNamesTheSettingsFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, why);
        // Written again for every row, which is harmless: the second row needs it and the first
        // ignores it.
        writeBytes(m_dir.filePath(u"plain-file"_s), "x");
        file = m_dir.filePath(file);
        auto config = emptyConfig();
        // The message must give the settings file's path and the reason in Russian, whatever
        // locale the C library uses.
        try {
            SaveToXML(*config, file);
            QFAIL("saved where no file can be");
        } catch (const ESettingsFileError &error) {
            QCOMPARE(error.message(),
                     u"Не могу записать файл настроек \"%1\": %2"_s.arg(file, why));
        }
    }

    // Temporary files of a save whose process was killed go with the next
    // save into that folder; those of a running save stay.
    void killedSaveLeavesNothingForLong()
    {
        // Leftover temporary files use the writer's naming pattern with a process id in it: one
        // from a process that has already ended, one from the test runner's parent.
        const QString folder = m_dir.filePath(u"killed"_s);
        QVERIFY(QDir().mkpath(folder));
        QProcess gone;
        gone.start(u"true"_s, QStringList());
        QVERIFY(gone.waitForStarted());
        // The id is read before waiting, while the process still exists; after waitForFinished it
        // belongs to no running process.
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString dead = u"velmo.settings.velmo-save-%1-Ab12Cd"_s.arg(deadPid);
        const QString running = u"other.settings.velmo-save-%1-Ef34Gh"_s.arg(qint64(::getppid()));
        writeBytes(folder + u'/' + dead, "<Settings");
        writeBytes(folder + u'/' + running, "<Settings");

        auto config = emptyConfig();
        // The save removes the file of the ended process and keeps the other.
        QVERIFY(config->SaveSettings(folder + u"/velmo.settings"_s));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList({running, u"velmo.settings"_s, u"velmo.settings.lock"_s}));
    }

    void saveKeepsPermissions()
    {
        // The file is created once, then given group read before the next save.
        const QString file = freshPath();
        auto config = emptyConfig();
        QVERIFY(config->SaveSettings(file));
        const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                          QFile::WriteUser | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(file, mode));
        config->Configured = true;
        QVERIFY(config->SaveSettings(file));
        // The save replaces the file, and the new one must carry the same mode.
        QCOMPARE(QFile::permissions(file), mode);
    }

    void saveWaitsForTheLockOnlySoLong_data()
    {
        // Rows: unattended gives up, the window gives up after asking, or the window answers Yes
        // and the lock is released.
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("answer"); // to "wait longer?"
        QTest::addColumn<bool>("saved");
        QTest::newRow("unattended") << true << 0 << false;
        QTest::newRow("window gives up") << false << int(Platform::IdNo) << false;
        QTest::newRow("window waits on, the other ends") << false << int(Platform::IdYes) << true;
    }

    // Another program holds the lock of the file: a save waits a few
    // seconds, then an unattended run says why it could not save and leaves
    // the file alone; a window asks whether to wait longer (holding nothing
    // meanwhile), and saves once the other program has let go.
    void saveWaitsForTheLockOnlySoLong()
    {
        // The settings file is saved once before the lock is taken, so `before` holds bytes the
        // failed saves must leave alone.
        QFETCH(bool, silent);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        const QString file = freshPath(u"locked"_s);
        auto config = emptyConfig();
        QVERIFY(config->SaveSettings(file));
        const QByteArray before = readBytes(file);
        int holder = ::open(QFile::encodeName(file + u".lock"_s).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        // Closes the lock if the box callback did not, also when a check returns early.
        const auto letGo = qScopeGuard([&holder] {
            if (holder >= 0)
                ::close(std::exchange(holder, -1));
        });

        config->Silent = silent;
        config->Configured = true;
        QStringList texts;
        QElapsedTimer waited;
        waited.start();
        qint64 askedAfter = -1;
        // Every box is recorded. Only the Yes/No warning is the wait-longer question; its time is
        // taken, and answering Yes first releases the lock.
        Answering boxes([&](const QString &text, unsigned flags) {
            texts.append(text);
            // Any other box is the failure message and gets Ok.
            if (flags != (Platform::MbYesNo | Platform::MbIconWarning))
                return int(Platform::IdOk);
            askedAfter = waited.elapsed();
            if (answer == Platform::IdYes)
                ::close(std::exchange(holder, -1));
            return answer;
        });
        bool done = false;
        // Output is captured because an unattended run writes its failure to standard output.
        const QString out = QString::fromUtf8(captureStdout([&] { done = config->SaveSettings(file); }));
        QCOMPARE(done, saved);
        if (saved) {
            QVERIFY(readBytes(file).contains("Configured=\"True\""));
            QCOMPARE(texts.size(), 1);
        } else {
            QCOMPARE(readBytes(file), before);
            // Between 4 and 30 seconds passed before giving up. A window shows two boxes, the
            // question and the failure; an unattended run shows none.
            QVERIFY2(waited.elapsed() >= 4000 && waited.elapsed() < 30000,
                     qPrintable(QString::number(waited.elapsed())));
            const QString told = silent ? out : texts.last();
            QVERIFY2(told.startsWith(Msg(1)), qPrintable(told));
            QVERIFY2(told.contains(u"занят другой программой"_s), qPrintable(told));
            QVERIFY2(told.contains(file + u".lock"_s), qPrintable(told));
            QCOMPARE(texts.size(), silent ? 0 : 2);
        }
        if (!silent) {
            // The question may only come after the same 4 to 30 seconds of waiting.
            QVERIFY2(askedAfter >= 4000 && askedAfter < 30000,
                     qPrintable(QString::number(askedAfter)));
            QVERIFY2(texts.first().contains(u"Подождать еще"_s), qPrintable(texts.first()));
        }
    }

    // Two other programs save one after another, each holding the lock for
    // a good part of the bound and replacing the file: an unattended save
    // waits out both turns, longer than the bound in all, and then saves.
    void saveWaitsWhileOthersTakeTurns()
    {
        // The file is saved once first, so there is a file for the turns to copy and rename over.
        const QString file = freshPath(u"turns"_s);
        auto config = emptyConfig();
        QVERIFY(config->SaveSettings(file));
        const QByteArray lockName = QFile::encodeName(file + u".lock"_s);
        int holder = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        // Each turn ends with a new file renamed into place, as a save does;
        // the next turn takes the lock the same moment.
        const auto replaceFile = [&file](int turn) {
            // Copies the current file into a new one and renames it into place, as a save does.
            const QString temp = file + u".other-%1"_s.arg(turn);
            QFile other(temp);
            if (other.open(QIODevice::WriteOnly))
                other.write(readBytes(file));
            other.close();
            ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData());
        };
        // Two turns of about 3 s each. After the first, the lock file is opened again for the
        // second turn, which takes the lock as the first one lets go; after the second turn the
        // lock is released for good.
        std::thread others([&] {
            for (int turn = 1; turn <= 2; ++turn) {
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                replaceFile(turn);
                const int next = turn < 2 ? ::open(lockName.constData(), O_RDWR | O_CLOEXEC) : -1;
                ::close(std::exchange(holder, -1));
                if (next >= 0) {
                    ::flock(next, LOCK_EX);
                    holder = next;
                }
            }
        });
        // Joins the thread on every exit path, because it uses locals of this test.
        const auto joined = qScopeGuard([&others] { others.join(); });

        config->Silent = true;
        config->Configured = true;
        QElapsedTimer waited;
        waited.start();
        bool done = false;
        const QString out =
            QString::fromUtf8(captureStdout([&] { done = config->SaveSettings(file); }));
        QVERIFY2(done, qPrintable(out));
        // At least 5.5 s passed while the two turns held the lock one after the other, and the
        // save still succeeded in the end.
        QVERIFY2(waited.elapsed() >= 5500, qPrintable(QString::number(waited.elapsed())));
        QVERIFY(readBytes(file).contains("Configured=\"True\""));
    }

    void trustedOwners_data()
    {
        // Each row sets the file's owner and mode and its folder's owner and mode, and says
        // whether loading and saving should be accepted.
        QTest::addColumn<uint>("fileOwner");
        QTest::addColumn<uint>("fileMode");
        QTest::addColumn<uint>("folderOwner");
        QTest::addColumn<uint>("folderMode");
        QTest::addColumn<bool>("trusted");
        // `other` is a uid other than the test's own; rows that use it need root.
        const uint me = uint(::geteuid());
        const uint other = 65534;
        QTest::newRow("another user's file anyone may write")
            << other << 0666u << me << 0777u << false;
        QTest::newRow("own file anyone may write") << me << 0666u << me << 0755u << false;
        QTest::newRow("another user's file in a shared folder")
            << other << 0600u << me << 01777u << false;
        QTest::newRow("a user's file in that user's own folder")
            << other << 0640u << other << 0755u << true;
        QTest::newRow("own file that its group may write") << me << 0660u << me << 0777u << true;
    }

    // A settings file that another user may have chosen (theirs in a folder
    // that others write too, or one that anybody may write) is refused with
    // the reason, on reading and on saving, and stays as it is. A trusted
    // one of another user keeps its owner, group and mode when it is saved.
    void trustedOwners()
    {
        // Rows with another owner need root to chown; for everyone else those rows are skipped.
        QFETCH(uint, fileOwner);
        QFETCH(uint, fileMode);
        QFETCH(uint, folderOwner);
        QFETCH(uint, folderMode);
        QFETCH(bool, trusted);
        if (::geteuid() != 0 &&
            (fileOwner != uint(::geteuid()) || folderOwner != uint(::geteuid())))
            QSKIP("files of another owner are made by root only");
        const QString folder = m_dir.filePath(u"owners-%1"_s.arg(++m_counter));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/velmo.settings"_s;
        {
            auto source = emptyConfig();
            source->Configured = true;
            source->Databases = {fullRecord()};
            QVERIFY(source->SaveSettings(file));
        }
        const QByteArray file8 = QFile::encodeName(file);
        // The file's group is set with its owner: `other`'s uid as gid for that owner, 0
        // otherwise.
        QCOMPARE(::chown(file8.constData(), fileOwner, gid_t(fileOwner == 65534 ? 65534 : 0)), 0);
        QCOMPARE(::chmod(file8.constData(), fileMode), 0);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), folderOwner, gid_t(-1)), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
        struct stat before {};
        QCOMPARE(::stat(file8.constData(), &before), 0);
        const QByteArray bytes = readBytes(file);

        auto config = emptyConfig();
        Platform::MessageBoxRecorder boxes;
        // Loading and saving must both follow the row's expectation.
        QCOMPARE(config->LoadSettings(file), trusted);
        QCOMPARE(config->Databases.size(), std::size_t(trusted ? 1 : 0));
        config->Configured = true;
        config->ActiveDB = 7;
        QCOMPARE(config->SaveSettings(file), trusted);

        struct stat after {};
        QCOMPARE(::stat(file8.constData(), &after), 0);
        // Owner, group and permission bits stay as they were whether the save ran or was refused.
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
        if (trusted) {
            QVERIFY(boxes.boxes().isEmpty());
            QVERIFY(readBytes(file).contains("<ActiveDB>7</ActiveDB>"));
            return;
        }
        // When refused, the bytes are untouched and there are two boxes, one from the load
        // (Msg(0)) and one from the save (Msg(1)), each quoting the file.
        QCOMPARE(readBytes(file), bytes);
        QCOMPARE(boxes.boxes().size(), 2);
        QVERIFY(boxes.boxes()[0].text.startsWith(Msg(0)));
        QVERIFY(boxes.boxes()[1].text.startsWith(Msg(1)));
        for (const auto &box : boxes.boxes())
            QVERIFY2(box.text.contains(u"не принят: файл \"%1\""_s.arg(file)),
                     qPrintable(box.text));
    }

    void swappedForALink_data()
    {
        // A link made at the settings file's name, owned by the given user, either before loading
        // or between loading and saving.
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<bool>("atStart");
        QTest::newRow("another user's link, planted while the program runs") << 65534u << false;
        QTest::newRow("the program's own user's link, planted while it runs")
            << uint(::geteuid()) << false;
        QTest::newRow("another user's link, there at the start") << 65534u << true;
    }

    // A link at the settings file's name to a file its maker could not
    // write: the program writes nothing through it, whatever it read; the
    // link's end keeps its bytes and mode, and no copy of the settings is
    // left where others may read it.
    void swappedForALink()
    {
        // A link of another owner needs root to lchown; for everyone else those rows are skipped.
        QFETCH(uint, linkOwner);
        QFETCH(bool, atStart);
        if (linkOwner != uint(::geteuid()) && ::geteuid() != 0)
            QSKIP("a link of another owner is made by root only");
        const QString folder = m_dir.filePath(u"swap-%1"_s.arg(++m_counter));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7777)));
        const QString file = folder + u"/velmo.settings"_s;
        const QString end = m_dir.filePath(u"readable-%1.txt"_s.arg(m_counter));
        writeBytes(end, "what the link's end holds");
        QVERIFY(QFile::setPermissions(end, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::ReadOther));
        // Replaces the settings file with a link to `end` and gives the link the row's owner.
        const auto plant = [&] {
            QFile::remove(file);
            QVERIFY(QFile::link(end, file));
            QCOMPARE(::lchown(QFile::encodeName(file).constData(), linkOwner, gid_t(-1)), 0);
        };
        {
            auto source = emptyConfig();
            source->Databases = {fullRecord()};
            source->SetAccount(u"SYSDBA"_s, u"secret-admin"_s);
            QVERIFY(source->SaveSettings(file));
        }
        if (atStart)
            plant();
        auto config = emptyConfig();
        Platform::MessageBoxRecorder boxes;
        // Loading fails only when another user's link is already there at the start; a link
        // planted later is only met by the save.
        QCOMPARE(config->LoadSettings(file), !atStart || linkOwner == uint(::geteuid()));
        if (!atStart)
            plant();
        config->Databases = {fullRecord()};
        config->SetAccount(u"SYSDBA"_s, u"new-admin"_s);
        // The save is refused in every row.
        QVERIFY(!config->SaveSettings(file));

        QCOMPARE(readBytes(end), QByteArray("what the link's end holds"));
        QCOMPARE(QFile::permissions(end), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                              QFile::WriteUser | QFile::ReadGroup |
                                              QFile::ReadOther);
        QVERIFY(QFileInfo(file).isSymLink());
        QVERIFY2(boxes.boxes().last().text.contains(file), qPrintable(boxes.boxes().last().text));
        // No file left in the folder other than the link may hold the account data.
        for (const QString &name :
             QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name == u"velmo.settings"_s)
                continue;
            QVERIFY2(!readBytes(folder + u'/' + name).contains("Accounts"), qPrintable(name));
        }
    }

    void unreadFileKeptAsBak_data()
    {
        // Rows: bytes at the start, and whether the first save must keep them as .bak.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("kept");
        QTest::newRow("not well-formed") << QByteArray("<Settings><Databases>") << true;
        QTest::newRow("other root") << QByteArray("<Other/>") << true;
        QTest::newRow("value does not convert")
            << QByteArray("<Settings><ActiveDB>x</ActiveDB></Settings>") << true;
        QTest::newRow("readable") << QByteArray("<Settings Configured=\"True\"/>") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    // A file that could not be read at start is kept beside the new one
    // before the first save overwrites it.
    void unreadFileKeptAsBak()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        const QString file = freshPath(u"start"_s);
        const QString bak = file + u".bak"_s;
        writeBytes(file, bytes);
        // The default name is set to the test file, so the TConfigData constructed below reads it.
        TConfigData::setDefaultFileName(file);
        {
            Platform::MessageBoxRecorder boxes;
            // Constructed from the default name, it loads the file; its destructor saves because
            // SaveOnExit is left as it is.
            TConfigData config; // saves on exit
            config.SetAccount(u"NEW"_s, u"pw"_s);
        }
        // A file that could not be read is copied to .bak before the first save; an empty or
        // readable file is not.
        QCOMPARE(QFile::exists(bak), kept);
        if (kept)
            QCOMPARE(readBytes(bak), bytes);
        QVERIFY(readBytes(file).contains("<NEW>"));

        // Once written, the file is ours: later saves keep no copy.
        QFile::remove(bak);
        {
            TConfigData config;
            config.Configured = true;
        }
        QVERIFY(!QFile::exists(bak));
    }

    // A file that could not be read is left alone while nothing changes; the
    // first save of a change keeps a copy, under a name that takes no other
    // file's place, and says where.
    void bakIsTakenOnlyOnce()
    {
        const QString file = freshPath(u"once"_s);
        writeBytes(file, "broken <");
        writeBytes(file + u".bak"_s, "an older copy");
        auto config = emptyConfig();
        // Loading the broken file succeeds and the save right after it changes nothing, so the
        // file stays as it was.
        QVERIFY(config->LoadSettings(file));
        QVERIFY(config->SaveSettings(file));
        QCOMPARE(readBytes(file), QByteArray("broken <"));

        config->Configured = true;
        Platform::MessageBoxRecorder boxes;
        // .bak is already taken by another file, so the copy goes to .bak1 and the box gives that
        // name.
        QVERIFY(config->SaveSettings(file));
        QCOMPARE(readBytes(file + u".bak"_s), QByteArray("an older copy"));
        QCOMPARE(readBytes(file + u".bak1"_s), QByteArray("broken <"));
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes().first().text.contains(u"\"%1\""_s.arg(file + u".bak1"_s)));

        // A later change in the same session takes no new copy and shows no box.
        config->ActiveDB = 3;
        QVERIFY(config->SaveSettings(file));
        QVERIFY(!QFile::exists(file + u".bak2"_s));
        QCOMPARE(boxes.boxes().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
