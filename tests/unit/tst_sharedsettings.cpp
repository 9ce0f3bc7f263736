// Two programs on one settings file, as administrators run them: a window
// left open while another window or an unattended run writes the file. Each
// writes what it changed itself and nothing else; the file is judged by its
// bytes and by reading it back.
#include "config/configdata.h"
#include "config/password.h"
#include "config/settingsfile.h"
#include "platform/messagebox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What the program writes to standard output while `action` runs.
QByteArray captureStdout(const std::function<void()> &action)
{
    QTemporaryFile sink;
    if (!sink.open())
        return "cannot capture";
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(sink.handle(), STDOUT_FILENO);
    action();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    sink.seek(0);
    return sink.readAll();
}

TDBInfo record(const QString &description, const QString &server, const QString &protocol)
{
    TDBInfo info;
    info.Description = description;
    info.Server = server;
    info.Protocol = protocol;
    info.Database = u"/data/"_s + description + u".fdb"_s;
    info.Default = false;
    info.CharSet = u"WIN1251"_s;
    info.Dialect = 3;
    info.PageSize = 8192;
    info.SetPassword(u"old-admin"_s);
    info.BackupDir = u"/backup"_s;
    info.BackupFile = u"copy.fbk"_s;
    return info;
}

const TDBInfo *find(const TSettingsModel &model, const QString &description)
{
    for (const TDBInfo &info : model.Databases) {
        if (info.Description == description)
            return &info;
    }
    return nullptr;
}

// What one instance does to its configuration before it saves.
using Change = std::function<void(TConfigData &)>;

} // namespace

class TestSharedSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_counter = 0;

    // A file of three descriptions (the first two of one server, the second
    // with an empty protocol) and two accounts; the first description is
    // current.
    QString initialFile()
    {
        const QString file = m_dir.filePath(u"velmo-%1.settings"_s.arg(++m_counter));
        TSettingsModel model;
        model.Configured = true;
        model.Databases = {record(u"Основная"_s, u"srv"_s, u"TCP"_s),
                           record(u"Архив"_s, u"srv/3050"_s, QString()),
                           record(u"Склад"_s, u"other"_s, u"TCP"_s)};
        model.Accounts.addPair(u"SYSDBA"_s, ScramblePassword(u"old-admin"_s));
        model.Accounts.addPair(u"OPER"_s, ScramblePassword(u"oper"_s));
        SaveToXML(model, file);
        return file;
    }

    // An instance on `file`, as the program creates it: it reads the file
    // and writes it back at its end.
    static std::unique_ptr<TConfigData> open(const QString &file)
    {
        TConfigData::setDefaultFileName(file);
        return std::make_unique<TConfigData>();
    }

    static TSettingsModel reread(const QString &file)
    {
        TSettingsModel model;
        LoadFromXML(model, file);
        return model;
    }

private Q_SLOTS:
    void cleanup() { TConfigData::setDefaultFileName(QString()); }

    void whatOthersSavedStays_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("adds a description") << Change([](TConfigData &config) {
            config.Databases.push_back(record(u"Новая"_s, u"srv"_s, u"TCP"_s));
        });
        QTest::newRow("deletes a description") << Change([](TConfigData &config) {
            config.Databases.erase(config.Databases.begin() + 1);
        });
        QTest::newRow("passes on a new administrator password") << Change([](TConfigData &config) {
            config.PassOnAdministratorPassword(config.Databases.front(), u"new-admin"_s);
        });
        QTest::newRow("drops an account") << Change([](TConfigData &config) {
            config.Accounts.removeAt(1);
        });
        QTest::newRow("chooses another current database")
            << Change([](TConfigData &config) { config.ActiveDB = 2; });
    }

    // A window that changed nothing, left open while another program saved:
    // its end writes nothing, so the other's change stays.
    void whatOthersSavedStays()
    {
        QFETCH(Change, change);
        const QString file = initialFile();
        const QByteArray initial = readBytes(file);
        Platform::MessageBoxRecorder boxes;
        auto idle = open(file);
        {
            auto other = open(file);
            change(*other);
            QVERIFY(other->SaveSettings());
        }
        const QByteArray saved = readBytes(file);
        QVERIFY(saved != initial);
        idle.reset();
        QCOMPARE(readBytes(file), saved);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // -CA's pass-on reaches every description of the server, whatever its
    // protocol text; a window that changed another description at the same
    // time keeps its change, and the password stays.
    void bothChangesStay()
    {
        const QString file = initialFile();
        Platform::MessageBoxRecorder boxes;
        auto window = open(file);
        window->Databases[2].BackupDir = u"/elsewhere"_s;
        window->Accounts.addPair(u"NEW"_s, ScramblePassword(u"new"_s));
        window->ActiveDB = 2;
        {
            auto unattended = open(file);
            unattended->Silent = true;
            unattended->SaveOnExit = false;
            unattended->PassOnAdministratorPassword(unattended->Databases.front(), u"new-admin"_s);
            unattended->Accounts.removeAt(1);
            QVERIFY(unattended->SaveSettings());
        }
        window.reset();
        QVERIFY(boxes.boxes().isEmpty());

        const TSettingsModel result = reread(file);
        QCOMPARE(result.Databases.size(), std::size_t(3));
        QCOMPARE(find(result, u"Основная"_s)->GetPassword(), u"new-admin"_s);
        QCOMPARE(find(result, u"Архив"_s)->GetPassword(), u"new-admin"_s);
        QCOMPARE(find(result, u"Склад"_s)->GetPassword(), u"old-admin"_s);
        QCOMPARE(find(result, u"Склад"_s)->BackupDir, u"/elsewhere"_s);
        QCOMPARE(find(result, u"Основная"_s)->BackupDir, u"/backup"_s);
        QCOMPARE(result.Accounts.names(), (QStringList{u"SYSDBA"_s, u"NEW"_s}));
        QCOMPARE(result.Databases.at(std::size_t(result.ActiveDB)).Description, u"Склад"_s);
    }

    void bothChangedOneDescription_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("kept");
        QTest::newRow("window keeps its own") << false << int(Platform::IdYes) << u"/window"_s;
        QTest::newRow("window keeps the file's") << false << int(Platform::IdNo) << u"/other"_s;
        QTest::newRow("unattended keeps the file's") << true << 0 << u"/other"_s;
    }

    // Where both changed one description, the window asks which to keep; an
    // unattended run keeps the file's and says so. The rest of its changes
    // is written all the same, and the question is not asked again.
    void bothChangedOneDescription()
    {
        QFETCH(bool, silent);
        QFETCH(int, answer);
        QFETCH(QString, kept);
        const QString file = initialFile();
        Platform::MessageBoxRecorder boxes;
        auto mine = open(file);
        mine->Silent = silent;
        mine->Databases[0].BackupDir = u"/window"_s;
        mine->Databases[2].Script = u"/scripts/create.sql"_s;
        {
            auto other = open(file);
            other->Databases[0].BackupDir = u"/other"_s;
            QVERIFY(other->SaveSettings());
        }
        if (answer)
            boxes.addAnswer(answer);
        bool saved = false;
        const QByteArray out = captureStdout([&] { saved = mine->SaveSettings(); });
        QVERIFY(saved);

        const TSettingsModel result = reread(file);
        QCOMPARE(find(result, u"Основная"_s)->BackupDir, kept);
        QCOMPARE(find(result, u"Склад"_s)->Script, u"/scripts/create.sql"_s);
        if (silent) {
            QVERIFY(boxes.boxes().isEmpty());
            QVERIFY2(QString::fromUtf8(out).contains(u"\"Основная\""_s), out.constData());
            QVERIFY(QString::fromUtf8(out).contains(u"изменения этой не записаны"_s));
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().first().flags, unsigned(Platform::MbYesNo | Platform::MbIconWarning));
            QVERIFY(boxes.boxes().first().text.contains(u"\"Основная\""_s));
            QVERIFY(out.isEmpty());
        }

        const QByteArray bytes = readBytes(file);
        mine.reset();
        QCOMPARE(readBytes(file), bytes);
        QCOMPARE(boxes.boxes().size(), silent ? 0 : 1);
    }

    // Accepting what was read, in another order and with the passwords in
    // fresh stored forms (as the configuration dialog gives them back), is
    // no change.
    void sameSettingsInAnotherFormIsNoChange()
    {
        const QString file = initialFile();
        const QByteArray initial = readBytes(file);
        auto config = open(file);
        std::reverse(config->Databases.begin(), config->Databases.end());
        config->ActiveDB = 2; // still "Основная"
        for (TDBInfo &info : config->Databases)
            info.SetPassword(info.GetPassword());
        for (qsizetype i = 0; i < config->Accounts.count(); ++i)
            config->Accounts.setValueAt(i, ScramblePassword(UnscramblePassword(config->Accounts.valueAt(i))));
        QVERIFY(!config->Changed());
        config.reset();
        QCOMPARE(readBytes(file), initial);
    }
};

QTEST_GUILESS_MAIN(TestSharedSettings)
#include "tst_sharedsettings.moc"
