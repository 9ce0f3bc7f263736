/*
 * Tests TDBData's account calls (AddUser, FindUser, ModifyUser, DeleteUser, GetUsers) against the
 * server's security service. Each check looks at the result, the recorded message boxes, the log,
 * and whether PauseForm was left busy. Each data row uses its own account name so rows do not
 * collide on the server, and logins are proved with TestConnection on the database made in
 * initTestCase. The administrator password is passed plain in most calls and scrambled in some.
 * The account-change calls accept both forms, while GetUsers fails with the scrambled one.
 */
#include "dbopsutil.h"

#include "common/messages.h"
#include "config/password.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

// The server's user accounts through the data module.
class TestDBUsers : public QObject
{
    Q_OBJECT

private:
    // Only a target for login checks; the accounts themselves live on the server.
    QString database; // for checking logins

    // Fills every field, including the ids 12 and 34 and non-ASCII names, so FindUser's round trip
    // is checked on all of them.
    TUserInfo account(const QString &name)
    {
        TUserInfo user;
        user.UserName = name;
        user.FirstName = u"Иван"_s;
        user.MiddleName = u"Ильич"_s;
        user.LastName = u"Петров"_s;
        user.UserID = 12;
        user.GroupID = 34;
        return user;
    }

    bool logsIn(TDBData &data, const QString &user, const QString &password)
    {
        return data.TestConnection(TestServer::connectionString(database), user, password, 3);
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        database = DbOps::makeDatabase(u"us-login"_s);
    }

    void accountLifeCycle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("storedAdminPassword");
        QTest::newRow("window") << u"VELMO_LIFE_1"_s << false << false;
        QTest::newRow("quiet") << u"VELMO_LIFE_2"_s << true << false;
        QTest::newRow("stored administrator password") << u"VELMO_LIFE_3"_s << false << true;
    }

    void accountLifeCycle()
    {
        QFETCH(QString, name);
        QFETCH(bool, quiet);
        QFETCH(bool, storedAdminPassword);
        const QString admin =
            storedAdminPassword ? ScramblePassword(DbOps::adminPassword()) : DbOps::adminPassword();
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;

        TUserInfo user = account(name);
        QVERIFY(
            data.AddUser(DbOps::server(), u"TCP"_s, admin, &user, ScramblePassword(u"first"_s)));
        QVERIFY(logsIn(data, name, u"first"_s));

        TUserInfo found;
        found.UserName = name;
        QVERIFY(data.FindUser(DbOps::server(), u"TCP"_s, admin, &found));
        // Every field comes back as it was added.
        QCOMPARE(found, account(name));

        // An empty password keeps the old one; the names change.
        TUserInfo changed = account(name);
        changed.FirstName = u"Пётр"_s;
        QVERIFY(data.ModifyUser(DbOps::server(), u"TCP"_s, admin, &changed, QString()));
        QVERIFY(logsIn(data, name, u"first"_s));
        QVERIFY(data.FindUser(DbOps::server(), u"TCP"_s, admin, &found));
        QCOMPARE(found.FirstName, u"Пётр"_s);
        QCOMPARE(found.LastName, u"Петров"_s);

        // A plain new password is accepted too, and the old one stops working.
        QVERIFY(data.ModifyUser(DbOps::server(), u"TCP"_s, admin, &changed, u"second"_s));
        QVERIFY(!logsIn(data, name, u"first"_s));
        QVERIFY(logsIn(data, name, u"second"_s));

        QVERIFY(data.DeleteUser(DbOps::server(), u"TCP"_s, admin, &changed));
        QVERIFY(changed.UserName == name); // the caller's record is only read
        QVERIFY(!logsIn(data, name, u"second"_s));
        QVERIFY(boxes.boxes().isEmpty());
        // The pause form must not be left busy after the calls finish.
        QVERIFY(!PauseForm->Busy());
    }

    void missingAccountIsFalseWithoutBox()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        TUserInfo user = account(u"VELMO_NOBODY"_s);
        const TUserInfo before = user;
        QVERIFY(!data.FindUser(DbOps::server(), u"TCP"_s, DbOps::adminPassword(), &user));
        // A missing account gives false with no box, and the record passed in is left unchanged.
        QCOMPARE(user, before);
        QVERIFY(boxes.boxes().isEmpty());

        TUserInfo unnamed;
        // A record with no user name also gives false and stays default-constructed.
        QVERIFY(!data.FindUser(DbOps::server(), u"TCP"_s, DbOps::adminPassword(), &unnamed));
        QCOMPARE(unnamed, TUserInfo());
    }

    void nullRecordIsFalseAtOnce()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        const QString admin = DbOps::adminPassword();
        // Each call returns false for a null record, and none raises a box even though quiet mode
        // is off.
        QVERIFY(!data.AddUser(DbOps::server(), u"TCP"_s, admin, nullptr, u"x"_s));
        QVERIFY(!data.DeleteUser(DbOps::server(), u"TCP"_s, admin, nullptr));
        QVERIFY(!data.ModifyUser(DbOps::server(), u"TCP"_s, admin, nullptr, u"x"_s));
        QVERIFY(!data.FindUser(DbOps::server(), u"TCP"_s, admin, nullptr));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void failures_data()
    {
        QTest::addColumn<int>("action"); // 0 add, 1 delete, 2 modify, 3 find
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reason"); // the box's second line
        // A marker that failures() replaces with the real administrator password.
        const QString admin = u"<admin>"_s;
        const QString refusedLogin = u"Сервер не принял имя пользователя или пароль."_s;
        const QString noAccount = u"Такой учетной записи на сервере нет."_s;
        for (bool quiet : {false, true}) {
            const char *mode = quiet ? "quiet" : "window";
            // addRow formats the mode into the row name, giving one window row and one quiet row
            // for each case.
            QTest::addRow("add, blank in the name, %s", mode)
                << 0 << u"TWO WORDS"_s << admin << quiet << Msg(75)
                << u"Имя пользователя \"TWO WORDS\" не может содержать пробелы"_s;
            QTest::addRow("add, wrong administrator password, %s", mode)
                << 0 << u"VELMO_X"_s << u"wrong"_s << quiet << Msg(75) << refusedLogin;
            QTest::addRow("delete, no such account, %s", mode)
                << 1 << u"VELMO_GHOST"_s << admin << quiet << FormatMsg(94, u"VELMO_GHOST"_s)
                << noAccount;
            QTest::addRow("modify, no such account, %s", mode)
                << 2 << u"VELMO_GHOST"_s << admin << quiet << FormatMsg(95, u"VELMO_GHOST"_s)
                << noAccount;
            QTest::addRow("find, wrong administrator password, %s", mode)
                << 3 << u"SYSDBA"_s << u"wrong"_s << quiet << Msg(77) << refusedLogin;
            // "#GG" is a stored password that cannot be read. Its reason line is only a prefix,
            // and the details follow it.
            QTest::addRow("add, malformed stored password, %s", mode)
                << 0 << u"VELMO_Y"_s << u"#GG"_s << quiet << Msg(75)
                << u"Пароль в файле настроек поврежден: "_s;
        }
    }

    void failures()
    {
        QFETCH(int, action);
        QFETCH(QString, name);
        QFETCH(QString, admin);
        QFETCH(bool, quiet);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        if (admin == u"<admin>"_s)
            admin = DbOps::adminPassword();
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        TUserInfo user = account(name);
        bool result = true;
        switch (action) {
        case 0:
            result = data.AddUser(DbOps::server(), u"TCP"_s, admin, &user, u"pw"_s);
            break;
        case 1:
            result = data.DeleteUser(DbOps::server(), u"TCP"_s, admin, &user);
            break;
        case 2:
            result = data.ModifyUser(DbOps::server(), u"TCP"_s, admin, &user, u"pw"_s);
            break;
        default:
            result = data.FindUser(DbOps::server(), u"TCP"_s, admin, &user);
            break;
        }
        QVERIFY(!result);
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            // The catalogue message, and below it why, in Russian.
            const QString text = boxes.boxes().at(0).text;
            // startsWith rather than equality, because more lines, such as the server's answer,
            // may follow the reason.
            QVERIFY2(text.startsWith(message + u'\n' + reason), qPrintable(text));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // The log carries the message followed by more text after a space, in quiet mode as well.
        QVERIFY2(log.text().contains(message + u' '), qPrintable(log.text()));
        // PauseForm may be null if nothing ever created it; either way it must not be busy.
        QVERIFY(!PauseForm || !PauseForm->Busy());
    }

    void listOfAccounts()
    {
        TDBData data;
        MessageBoxRecorder boxes;
        TUserInfo user = account(u"VELMO_LISTED"_s);
        QVERIFY(data.AddUser(DbOps::server(), u"TCP"_s, DbOps::adminPassword(), &user, u"pw"_s));
        QVERIFY(data.GetUsers(DbOps::server(), u"TCP"_s, DbOps::adminPassword()));
        QStringList names;
        // GetUsers fills IBSecurity's list, which this reads after the call returns.
        for (const TUserInfo &info : data.IBSecurity->UserInfos())
            names.append(info.UserName);
        QVERIFY2(names.contains(u"VELMO_LISTED"_s) && names.contains(u"SYSDBA"_s),
                 qPrintable(names.join(u',')));
        // The security service is closed again once the list is read.
        QVERIFY(!data.IBSecurity->Active());

        // The list needs the plain password: the stored form fails to attach.
        QVERIFY(
            !data.GetUsers(DbOps::server(), u"TCP"_s, ScramblePassword(DbOps::adminPassword())));
        // The scrambled administrator password fails to attach, giving message 91, the login
        // refusal and the server's answer.
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes().at(0).text.startsWith(
            Msg(91) + u"\nСервер не принял имя пользователя или пароль.\nОтвет сервера: "_s));
        // Removes the account, which would otherwise stay on the server after the test.
        QVERIFY(data.DeleteUser(DbOps::server(), u"TCP"_s, DbOps::adminPassword(), &user));
    }
};

QTEST_MAIN(TestDBUsers)
#include "tst_dbusers.moc"
