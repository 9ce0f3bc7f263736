#include "dbclient/fbapi.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

// The client library is loaded once per process, so these cases live in a
// program of their own and run in order: nothing loads until the last one.
class TestIBClientLibrary : public QObject
{
    Q_OBJECT

    static QString openError()
    {
        TIBDatabase database;
        database.SetDatabaseName(u"127.0.0.1:/nowhere.fdb"_s);
        database.Params() = {u"user_name=SYSDBA"_s, u"password=x"_s};
        try {
            database.Open();
        } catch (const EIBInterBaseError &error) {
            return u"server error: "_s + error.message();
        } catch (const EIBError &error) {
            return error.message();
        }
        return u"connected"_s;
    }

private Q_SLOTS:
    void missingLibraryIsAnErrorNamingIt()
    {
        setClientLibraryNames({u"libvelmo-missing-fbclient.so.2"_s});
        const QString message = openError();
        QVERIFY2(message.contains(u"libvelmo-missing-fbclient.so.2"_s), qPrintable(message));
        // Still not loaded: asking again gives the same answer, no crash.
        QCOMPARE(openError(), message);
    }

    void missingFunctionIsAnErrorNamingIt()
    {
        setClientLibraryNames({u"libm.so.6"_s});
        const QString message = openError();
        QVERIFY2(message.contains(u"isc_attach_database"_s), qPrintable(message));
    }

    void theRealLibraryLoadsAfterwards()
    {
        setClientLibraryNames({u"libvelmo-missing-fbclient.so.2"_s, u"libfbclient.so.2"_s});
        QVERIFY(fbApi().isc_attach_database != nullptr);
    }
};

QTEST_GUILESS_MAIN(TestIBClientLibrary)
#include "tst_ibclientlibrary.moc"
