/*
 * Tests `TConfigData`, covering where the default settings file lies, how account passwords are
 * stored and read back, lookups of database records, loading on construction and saving on
 * destruction only when `SaveOnExit` is set. Each test points the default file name into the
 * temporary directory, and `cleanup` resets it afterwards. Instances kept by a test turn
 * `SaveOnExit` off so that their destructor writes nothing. The global `ConfigData` follows the
 * single live instance.
 */
#include "common/convert.h"
#include "config/configdata.h"
#include "config/password.h"
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

class TestConfigData : public QObject
{
    Q_OBJECT

private:
    // Every settings file that the tests write lies in this directory.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The default file is never written, so the constructor loads nothing. `SaveOnExit` is turned
    // off so the destructor does not create the file.
    std::unique_ptr<TConfigData> emptyConfig()
    {
        TConfigData::setDefaultFileName(path(u"absent.settings"_s));
        auto config = std::make_unique<TConfigData>();
        config->SaveOnExit = false;
        return config;
    }

    // Only `Description` is set, which is all that the lookups compare.
    static TDBInfo record(const QString &description)
    {
        TDBInfo info;
        info.Description = description;
        return info;
    }

private Q_SLOTS:
    // Runs after each test function, so a file name chosen in one test does not carry over into
    // the next.
    void cleanup() { TConfigData::setDefaultFileName(QString()); }

    void initialState()
    {
        // Records message boxes instead of showing them, so the test can check that a missing file
        // produced none.
        Platform::MessageBoxRecorder boxes;
        TConfigData::setDefaultFileName(path(u"absent.settings"_s));
        auto config = std::make_unique<TConfigData>();
        // Construction makes the global `ConfigData` point at this instance, and destruction
        // clears it again, as checked at 625.
        QCOMPARE(ConfigData, config.get());
        QVERIFY(!config->Configured);
        QVERIFY(!config->Silent);
        QVERIFY(config->SaveOnExit);
        QCOMPARE(config->ActiveDB, 0);
        QVERIFY(config->Databases.empty());
        QVERIFY(config->Accounts.isEmpty());
        // A missing settings file is the first start, not a failure.
        QVERIFY(boxes.boxes().isEmpty());
        // Turned off before the reset, so destroying the object leaves `absent.settings`
        // unwritten, as checked at 626.
        config->SaveOnExit = false;
        config.reset();
        QCOMPARE(ConfigData, nullptr);
        QVERIFY(!QFile::exists(path(u"absent.settings"_s)));
    }

    void defaultFileBesideProgram()
    {
        TConfigData::setDefaultFileName(QString());
        QCOMPARE(TConfigData::defaultFileName(), QCoreApplication::applicationFilePath() + u".settings"_s);
        TConfigData::setDefaultFileName(path(u"chosen.settings"_s));
        QCOMPARE(TConfigData::defaultFileName(), path(u"chosen.settings"_s));
    }

    void setAccount()
    {
        auto config = emptyConfig();
        // Refuses an empty name or an empty password and stores nothing in either case.
        QVERIFY(!config->SetAccount(QString(), u"pw"_s));
        QVERIFY(!config->SetAccount(u"USER"_s, QString()));
        QVERIFY(config->Accounts.isEmpty());

        QVERIFY(config->SetAccount(u"USER"_s, u"first"_s));
        // Names that differ only in case are kept as separate entries, in the order they were
        // added. The lookup by `User` then returns the first entry's password.
        QVERIFY(config->SetAccount(u"user"_s, u"second"_s));
        QCOMPARE(config->Accounts.count(), 2);
        QCOMPARE(config->Accounts.nameAt(0), u"USER"_s);
        QCOMPARE(config->Accounts.nameAt(1), u"user"_s);
        // Stored, never plain.
        QVERIFY(config->Accounts.valueAt(0).startsWith(u'#'));
        QVERIFY(!config->Accounts.at(0).contains(u"first"_s));
        QCOMPARE(config->GetAccountPassword(u"User"_s), u"first"_s);
        QCOMPARE(config->GetAccountPassword(u"nobody"_s), QString());
    }

    void accountPasswordForms()
    {
        auto config = emptyConfig();
        // The entries are added raw, without `SetAccount`. Plain text comes back unchanged, a
        // valid `#` form is decoded, and a malformed `#` form throws `EConvertError`.
        config->Accounts.add(u"PLAIN=typed by hand"_s);
        config->Accounts.add(u"BROKEN=#5AQQ"_s);
        config->Accounts.add(u"VECTOR=#5A3B3839"_s);
        QCOMPARE(config->GetAccountPassword(u"plain"_s), u"typed by hand"_s);
        QCOMPARE(config->GetAccountPassword(u"vector"_s), u"abc"_s);
        QVERIFY_THROWS_EXCEPTION(EConvertError, config->GetAccountPassword(u"broken"_s));
    }

    void getDBInfo()
    {
        auto config = emptyConfig();
        // An index out of range, whether negative or too large, gives nullptr instead of throwing.
        QCOMPARE(config->GetDBInfo(0), nullptr);
        config->Databases = {record(u"a"_s), record(u"b"_s)};
        QCOMPARE(config->GetDBInfo(-1), nullptr);
        QCOMPARE(config->GetDBInfo(2), nullptr);
        QCOMPARE(config->GetDBInfo(0), &config->Databases[0]);
        QCOMPARE(config->GetDBInfo(1)->Description, u"b"_s);
        // The const overload returns the address of the same element.
        const TConfigData &constConfig = *config;
        QCOMPARE(constConfig.GetDBInfo(1), &config->Databases[1]);
    }

    void findDBInfo()
    {
        auto config = emptyConfig();
        // With duplicate descriptions the first match wins. Matching is exact, so a change of case
        // or a trailing space finds nothing, and an empty name finds nothing as well.
        config->Databases = {record(u"Склад"_s), record(u"Офис"_s), record(u"Офис"_s)};
        QCOMPARE(config->FindDBInfo(u"Офис"_s), &config->Databases[1]);
        QCOMPARE(config->FindDBInfo(u"склад"_s), nullptr);
        QCOMPARE(config->FindDBInfo(u"Склад "_s), nullptr);
        QCOMPARE(config->FindDBInfo(QString()), nullptr);
    }

    void creationLoadsDefaultFile()
    {
        const QString file = path(u"start.settings"_s);
        {
            auto config = emptyConfig();
            config->Configured = true;
            config->ActiveDB = 1;
            config->Databases = {record(u"one"_s), record(u"two"_s)};
            // Saves to the named file; the constructor below then loads it because it is made the
            // default.
            QVERIFY(config->SaveSettings(file));
        }
        TConfigData::setDefaultFileName(file);
        TConfigData config;
        config.SaveOnExit = false;
        QVERIFY(config.Configured);
        QCOMPARE(config.ActiveDB, 1);
        QCOMPARE(config.Databases.size(), std::size_t(2));
        QCOMPARE(config.GetDBInfo(config.ActiveDB)->Description, u"two"_s);
    }

    void destructionSavesOnlyWithSaveOnExit_data()
    {
        QTest::addColumn<bool>("saveOnExit");
        QTest::newRow("window mode") << true;
        QTest::newRow("command-line mode") << false;
    }

    void destructionSavesOnlyWithSaveOnExit()
    {
        QFETCH(bool, saveOnExit);
        // Each data row gets a file of its own.
        const QString file = path(u"exit-%1.settings"_s.arg(saveOnExit));
        // Removes a file left over from an earlier run, so the check below reflects this run only.
        QFile::remove(file);
        TConfigData::setDefaultFileName(file);
        {
            TConfigData config;
            config.Configured = true;
            config.SaveOnExit = saveOnExit;
        }
        QCOMPARE(QFile::exists(file), saveOnExit);
        if (saveOnExit) {
            // The default name is still set here, so this constructor rereads the file that the
            // destructor wrote.
            TConfigData reread;
            reread.SaveOnExit = false;
            QVERIFY(reread.Configured);
        }
    }

    void namedFileLeavesDefaultAlone()
    {
        const QString other = path(u"other.settings"_s);
        auto config = emptyConfig();
        config->Configured = true;
        QVERIFY(config->SaveSettings(other));
        QVERIFY(QFile::exists(other));
        // Saving under another name leaves the default file unwritten.
        QVERIFY(!QFile::exists(TConfigData::defaultFileName()));
    }
};

QTEST_GUILESS_MAIN(TestConfigData)
#include "tst_configdata.moc"
