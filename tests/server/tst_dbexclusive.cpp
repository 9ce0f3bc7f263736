#include "dbopsutil.h"

#include "common/messages.h"
#include "dbclient/ibdatabase.h"
#include "platform/messagebox.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using Platform::MessageBoxRecorder;

// Shutting a database down into exclusive mode and bringing it back.
class TestDBExclusive : public QObject
{
    Q_OBJECT

private:
    const QString ordinaryUser = u"VELMO_EXCL_USER"_s;
    const QString ordinaryPassword = u"plain1"_s;

    bool connects(TDBData &data, const QString &path, const QString &user, const QString &password)
    {
        return data.TestConnection(TestServer::connectionString(path), user, password, 3);
    }

    bool shutdown(TDBData &data, const QString &path,
                  const QString &password = DbOps::adminPassword())
    {
        return data.Shutdown(DbOps::server(), path, u"TCP"_s, password, 3);
    }

    bool bringOnline(TDBData &data, const QString &path)
    {
        return data.BringOnline(DbOps::server(), path, u"TCP"_s, DbOps::adminPassword());
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMO_REQUIRE_SERVER();
        const QString path = DbOps::makeDatabase(u"ex-users"_s);
        QString log;
        QCOMPARE(TestServer::runIsql(path,
                                     u"create or alter user %1 password '%2';\ncommit;\n"_s.arg(
                                         ordinaryUser, ordinaryPassword),
                                     &log),
                 0);
    }

    void ordinaryUserRefusedThenAdmitted_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("window") << false;
        QTest::newRow("quiet") << true;
    }

    void ordinaryUserRefusedThenAdmitted()
    {
        QFETCH(bool, quiet);
        const QString path = DbOps::makeDatabase(u"ex-main"_s);
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));

        QVERIFY(shutdown(data, path));
        QVERIFY(!connects(data, path, ordinaryUser, ordinaryPassword));
        QVERIFY(connects(data, path, u"SYSDBA"_s, DbOps::adminPassword()));

        QVERIFY(bringOnline(data, path));
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(!data.IBConfig->Active());
    }

    void alreadyShutDownIsTrue()
    {
        const QString path = DbOps::makeDatabase(u"ex-twice"_s);
        TDBData data;
        MessageBoxRecorder boxes;
        QVERIFY(shutdown(data, path));
        QVERIFY(shutdown(data, path));
        QVERIFY(boxes.boxes().isEmpty());
        // The probe of the second call left the module's connection closed.
        QVERIFY(!data.IBDatabase->Connected());
        QVERIFY(bringOnline(data, path));
    }

    void wrongPasswordFailsAtAttach()
    {
        const QString path = DbOps::makeDatabase(u"ex-wrongpw"_s);
        TDBData data;
        MessageBoxRecorder boxes;
        QVERIFY(!shutdown(data, path, u"wrong"_s));
        QCOMPARE(boxes.boxes().size(), 1);
        QVERIFY(boxes.boxes().at(0).text.startsWith(
            Msg(91) + u"\nСервер не принял имя пользователя или пароль.\n"_s));
        QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        QVERIFY(connects(data, path, ordinaryUser, ordinaryPassword));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("message");
        QTest::newRow("shutdown, window") << true << false << 28;
        QTest::newRow("shutdown, quiet") << true << true << 28;
        QTest::newRow("bring on line, window") << false << false << 29;
        QTest::newRow("bring on line, quiet") << false << true << 29;
    }

    void failures()
    {
        QFETCH(bool, shutdown);
        QFETCH(bool, quiet);
        QFETCH(int, message);
        DbOps::TestLog log;
        TDBData data;
        data.SetQuiet(quiet);
        MessageBoxRecorder boxes;
        const QString missing = TestServer::freshPath(u"ex-missing"_s);
        QVERIFY(!(shutdown ? this->shutdown(data, missing) : bringOnline(data, missing)));
        if (quiet) {
            QVERIFY(boxes.boxes().isEmpty());
        } else {
            QCOMPARE(boxes.boxes().size(), 1);
            QCOMPARE(boxes.boxes().at(0).text, Msg(message));
            QCOMPARE(boxes.boxes().at(0).flags, 0x10u);
        }
        // The server's refusal is logged, in quiet mode too.
        QVERIFY(!log.text().trimmed().isEmpty());
        QVERIFY(!data.IBConfig->Active());
        QVERIFY(!data.IBDatabase->Connected());
    }
};

QTEST_MAIN(TestDBExclusive)
#include "tst_dbexclusive.moc"
