// Runs one backup or restore through the service components the way the
// program's workers do: verbose output on, every chunk read and split into
// lines until the request has ended. Prints the elapsed time and the count of
// output lines. Used by backup_bench.sh.
//
//   velmo_backup_bench backup  SERVER PASSWORD DATABASE BACKUPFILE
//   velmo_backup_bench restore SERVER PASSWORD BACKUPFILE DATABASE
//
// SERVER is the host text ("127.0.0.1/3050"); an empty text uses the
// embedded engine.

#include "dbclient/iberror.h"
#include "dbclient/ibservices.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

int usage()
{
    std::fputs("usage: velmo_backup_bench backup|restore SERVER PASSWORD SOURCE TARGET\n", stderr);
    return 2;
}

qsizetype readOutput(TIBCustomService &service)
{
    qsizetype lines = 0;
    while (!service.Eof())
        lines += TIBCustomService::SplitLines(service.GetNextChunk()).size();
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6)
        return usage();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString server = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const QString source = QString::fromLocal8Bit(argv[4]);
    const QString target = QString::fromLocal8Bit(argv[5]);
    if (mode != "backup"_L1 && mode != "restore"_L1)
        return usage();

    QElapsedTimer timer;
    timer.start();
    try {
        TIBBackupService backup;
        TIBRestoreService restore;
        TIBCustomService &service = mode == "backup"_L1
                                        ? static_cast<TIBCustomService &>(backup)
                                        : static_cast<TIBCustomService &>(restore);
        service.SetServerName(server);
        service.SetProtocol(server.isEmpty() ? TProtocol::Local : TProtocol::TCP);
        service.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
        service.Attach();
        backup.SetDatabaseName(source);
        backup.SetBackupFile({target});
        backup.SetVerbose(true);
        restore.SetBackupFile({source});
        restore.SetDatabaseName({target});
        restore.SetVerbose(true);
        service.ServiceStart();
        const qsizetype lines = readOutput(service);
        service.Detach();
        std::printf("%s %lld ms %lld lines\n", argv[1], static_cast<long long>(timer.elapsed()),
                    static_cast<long long>(lines));
    } catch (const EIBError &e) {
        std::fprintf(stderr, "%s failed: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
