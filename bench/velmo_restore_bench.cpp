// One restore through the data module's driver, quiet as the command line
// runs it, taking the road that a server on another machine gets: the copy
// is restored beside the database first, then a second time over it. Used by
// cli_bench.sh to put a figure on that road; the local road is what the
// program itself takes there.
//
//   velmo_restore_bench SERVER PASSWORD DATABASE COPY
//
// SERVER is the host text ("127.0.0.1/3050"). Exit status 0 when the
// restore succeeded.

#include "db/dbdata.h"

#include <QApplication>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fputs("usage: velmo_restore_bench SERVER PASSWORD DATABASE COPY\n", stderr);
        return 2;
    }
    TDBData data;
    data.SetQuiet(true);
    data.SetRestoreRoad(TDBData::RestoreRoad::SecondRestore);
    const bool ok =
        data.Restore(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[3]), u"TCP"_s,
                     u"SYSDBA"_s, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[4]),
                     TRestoreOption::Replace | TRestoreOption::CreateNewDB, 0);
    return ok ? 0 : 1;
}
