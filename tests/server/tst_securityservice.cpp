/*
 * Tests how user accounts on a running database server are managed through TIBSecurityService:
 * adding, showing, changing, listing and deleting them, and how refusals are reported. Each test
 * attaches its own service object and first removes any leftovers of its own account names. It
 * then checks the outcome in two ways: through the service's display calls, and by logging in with
 * the isql-fb tool to a database made once in initTestCase. DisplayUser and DisplayUsers fill the
 * list that UserInfoCount, UserInfo and UserInfos read, so every check of that list follows one of
 * those calls.
 */
#include "servicetestutil.h"

#include "dbclient/iberror.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace ServiceTest;

// The server's user accounts through the security service.
class TestSecurityService : public QObject
{
    Q_OBJECT

    QString m_database;

    // Runs one query through isql-fb in quiet batch mode as the given user. It succeeds only when
    // the tool exits with 0 and the output holds the joined word. The query text is split into two
    // pieces, so an echoed query cannot match. The tool's text goes to output, when one is given,
    // for failure messages.
    bool logsIn(const QString &user, const QString &password, QString *output = nullptr)
    {
        QString text;
        const int rc = TestServer::runTool(
            u"isql-fb"_s,
            {u"-q"_s, u"-b"_s, u"-user"_s, user, u"-password"_s, password,
             TestServer::connectionString(m_database)},
            &text, "select 'in' || 'side' from rdb$database;\n");
        if (output)
            *output = text;
        return rc == 0 && text.contains(u"inside"_s);
    }

    static QStringList userNames(TIBSecurityService &service)
    {
        // Refreshes the account list from the server before it is read.
        service.DisplayUsers();
        QStringList names;
        for (const TUserInfo &user : service.UserInfos())
            names.append(user.UserName);
        // Sorted so that the joined names in a failure message come in a fixed order.
        names.sort();
        return names;
    }

    // Builds a whole record, so that comparing it with == against UserInfo checks all six fields
    // at once.
    static TUserInfo user(const QString &name, const QString &first, const QString &middle,
                          const QString &last, int userId, int groupId)
    {
        TUserInfo info;
        info.UserName = name;
        info.FirstName = first;
        info.MiddleName = middle;
        info.LastName = last;
        info.UserID = userId;
        info.GroupID = groupId;
        return info;
    }

    // Deletes only when the server returned a record. A leftover from an aborted run would
    // otherwise make AddUser fail, and deleting a missing account raises an error.
    static void removeIfPresent(TIBSecurityService &service, const QString &name)
    {
        service.DisplayUser(name);
        if (service.UserInfoCount() > 0) {
            service.SetUserName(name);
            service.DeleteUser();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        // A fresh path, so no earlier run's database is reused.
        m_database = TestServer::freshPath(u"users"_s);
        QString log;
        QVERIFY2(createDatabase(m_database, QString(), &log) == 0, qPrintable(log));
    }

    void accountLifeCycle()
    {
        TIBSecurityService service;
        attach(service);
        const QString name = u"VELMO_ACC"_s;
        removeIfPresent(service, name);

        // Add with every field.
        service.SetUserInfo(user(name, u"Иван"_s, u"Ильич"_s, u"Петров"_s, 12, 34));
        service.SetPassword(u"first-pw"_s);
        service.AddUser();
        // AddUser returns only after the server has finished with the request.
        QVERIFY(!service.IsServiceRunning());

        service.DisplayUser(name);
        QCOMPARE(service.UserInfoCount(), 1);
        QVERIFY(service.UserInfo(0) == user(name, u"Иван"_s, u"Ильич"_s, u"Петров"_s, 12, 34));
        QString output;
        QVERIFY2(logsIn(name, u"first-pw"_s, &output), qPrintable(output));

        // Modify with an empty password and empty first and middle names:
        // the server keeps them.
        service.SetUserInfo(user(name, QString(), QString(), u"Сидоров"_s, 12, 34));
        service.SetPassword(QString());
        service.ModifyUser();
        service.DisplayUser(name);
        QCOMPARE(service.UserInfoCount(), 1);
        QCOMPARE(service.UserInfo(0).FirstName, u"Иван"_s);
        QCOMPARE(service.UserInfo(0).MiddleName, u"Ильич"_s);
        QCOMPARE(service.UserInfo(0).LastName, u"Сидоров"_s);
        // The old password still works, so the empty password was not applied as a new one.
        QVERIFY2(logsIn(name, u"first-pw"_s, &output), qPrintable(output));

        // A new password replaces the old one.
        service.SetPassword(u"second-pw"_s);
        // Sends the record set above again, now with the new password.
        service.ModifyUser();
        QVERIFY2(logsIn(name, u"second-pw"_s, &output), qPrintable(output));
        QVERIFY(!logsIn(name, u"first-pw"_s));

        // Listed among all accounts.
        const QStringList all = userNames(service);
        QVERIFY2(all.contains(name) && all.contains(u"SYSDBA"_s), qPrintable(all.join(u' ')));

        // Delete needs only the name; the record's other fields are not used here.
        service.SetUserName(name);
        service.DeleteUser();
        service.DisplayUser(name);
        QCOMPARE(service.UserInfoCount(), 0);
        QVERIFY(!userNames(service).contains(name));
        QVERIFY(!logsIn(name, u"second-pw"_s));
    }

    // Account names are stored in upper case, so the lower-case spelling adds, shows and deletes
    // the same account.
    void namesInLowerCaseReachTheSameAccount()
    {
        TIBSecurityService service;
        attach(service);
        removeIfPresent(service, u"VELMO_LOW"_s);
        service.SetUserInfo(user(u"velmo_low"_s, QString(), QString(), QString(), 0, 0));
        service.SetPassword(u"pw"_s);
        service.AddUser();
        service.DisplayUser(u"velmo_low"_s);
        QCOMPARE(service.UserInfoCount(), 1);
        QCOMPARE(service.UserInfo(0).UserName, u"VELMO_LOW"_s);
        service.SetUserName(u"velmo_low"_s);
        service.DeleteUser();
        service.DisplayUser(u"VELMO_LOW"_s);
        QCOMPARE(service.UserInfoCount(), 0);
    }

    void refusalsSendNothing_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("name");
        QTest::newRow("add, empty name") << int(TSecurityAction::ActionAddUser) << QString();
        QTest::newRow("add, name with a blank")
            << int(TSecurityAction::ActionAddUser) << u"VELMO BLANK"_s;
        QTest::newRow("modify, empty name") << int(TSecurityAction::ActionModifyUser) << QString();
        QTest::newRow("delete, empty name") << int(TSecurityAction::ActionDeleteUser) << QString();
    }

    // Checks done on the client side must reject the request before anything reaches the server. A
    // server error arrives as EIBInterBaseError and fails the row; any other EIBError counts as
    // the client's refusal.
    void refusalsSendNothing()
    {
        QFETCH(int, action);
        QFETCH(QString, name);
        TIBSecurityService service;
        attach(service);
        service.SetUserInfo(user(name, u"F"_s, QString(), QString(), 0, 0));
        service.SetPassword(u"pw"_s);
        bool refused = false;
        try {
            switch (static_cast<TSecurityAction>(action)) {
            case TSecurityAction::ActionAddUser:
                service.AddUser();
                break;
            case TSecurityAction::ActionModifyUser:
                service.ModifyUser();
                break;
            case TSecurityAction::ActionDeleteUser:
                service.DeleteUser();
                break;
            }
        } catch (const EIBInterBaseError &e) {
            QFAIL(qPrintable(u"the server was asked: "_s + e.message()));
        } catch (const EIBError &) {
            refused = true;
        }
        QVERIFY(refused);
        // A refusal leaves the service attached and usable.
        QVERIFY(service.Active());
        // Other test programs add accounts on the same server at the same
        // time, so only the refused name itself is looked for.
        const QStringList after = userNames(service);
        QVERIFY(!after.contains(u"VELMO BLANK"_s));
        // The first word of the name with a blank is looked for too, in case only part of that
        // name got through.
        QVERIFY(!after.contains(u"VELMO"_s));
    }

    void serverRefusalsRaiseItsText()
    {
        TIBSecurityService service;
        attach(service);
        removeIfPresent(service, u"VELMO_TWICE"_s);
        service.SetUserInfo(user(u"VELMO_TWICE"_s, QString(), QString(), QString(), 0, 0));
        service.SetPassword(u"pw"_s);
        service.AddUser();
        try {
            service.AddUser();
            QFAIL("a second add of the same account succeeded");
        } catch (const EIBInterBaseError &e) {
            QVERIFY2(e.message().contains(u"VELMO_TWICE"_s), qPrintable(e.message()));
        }
        // No SetUserName here: the name comes from the record given to SetUserInfo.
        service.DeleteUser();
        try {
            service.DeleteUser();
            QFAIL("deleting a missing account succeeded");
        } catch (const EIBInterBaseError &e) {
            // Only a non-empty text is required, since its wording is the server's.
            QVERIFY2(!e.message().isEmpty(), "no server text");
        }
        // Still usable after the failures.
        service.DisplayUser(u"VELMO_TWICE"_s);
        QCOMPARE(service.UserInfoCount(), 0);
    }

    void longListsArriveWhole()
    {
        // A list several times longer than the server's output pipe, with
        // texts outside ASCII in every record.
        TIBSecurityService service;
        attach(service);
        QStringList added;
        for (int i = 0; i < 60; ++i) {
            // Zero-padded to two digits, for example i = 7 gives VELMO_BULK_07, so the names run
            // from 00 to 59.
            const QString name = u"VELMO_BULK_%1"_s.arg(i, 2, 10, QChar(u'0'));
            removeIfPresent(service, name);
            service.SetUserInfo(
                user(name, u"Имя номер %1"_s.arg(i), u"M"_s, u"Фамилия %1"_s.arg(i), i, 1000 + i));
            service.SetPassword(u"pw"_s);
            service.AddUser();
            added.append(name);
        }
        service.DisplayUsers();
        int found = 0;
        for (const TUserInfo &account : service.UserInfos()) {
            if (!account.UserName.startsWith(u"VELMO_BULK_"_s))
                continue;
            // Removes the 11-character prefix and reads the number back, for example "07" gives 7,
            // to rebuild the expected record.
            const int i = account.UserName.mid(11).toInt();
            QVERIFY(account == user(account.UserName, u"Имя номер %1"_s.arg(i), u"M"_s,
                                    u"Фамилия %1"_s.arg(i), i, 1000 + i));
            ++found;
        }
        // Exactly 60 matches means no record was lost, cut short or repeated in the long list.
        QCOMPARE(found, 60);
        for (const QString &name : std::as_const(added)) {
            service.SetUserName(name);
            service.DeleteUser();
        }
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSecurityService)
#include "tst_securityservice.moc"
