// Runs one SQL script file through TIBScript on an existing database, commits,
// and prints the seconds the run took (connecting excluded) on stdout.
//
//   velmo_script_bench DATABASE USER PASSWORD SCRIPT [CHARSET]
//
// bench/script_bench.sh drives it against a private server and compares it
// with isql-fb -i.
#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibscript.h"
#include "dbclient/ibtransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: velmo_script_bench DATABASE USER PASSWORD SCRIPT [CHARSET]\n");
        return 2;
    }
    try {
        TIBDatabase database;
        database.SetDatabaseName(args[1]);
        database.Params() = { u"user_name="_s + args[2], u"password="_s + args[3],
            u"lc_ctype="_s + (args.size() > 5 ? args[5] : u"UTF8"_s) };
        database.Open();
        TIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        transaction.Params()
            = { u"read"_s, u"write"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s };
        TIBScript script;
        script.SetDatabase(&database);
        script.SetTransaction(&transaction);
        script.LoadFromFile(args[4]);

        QElapsedTimer timer;
        timer.start();
        script.ExecuteScript();
        if (transaction.InTransaction())
            transaction.Commit();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("%.3f %d\n", seconds, script.StatementsExecuted());
        return 0;
    } catch (const EIBError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
