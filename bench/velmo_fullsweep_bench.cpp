// The full sweep of the main window, run offscreen on a settings file of its
// own, while a second connection to the service manager reads the
// database's header every few milliseconds: how long the database was shut
// down (off line for its users). Used by fullsweep_bench.sh.
//
//   velmo_fullsweep_bench sweep  SERVER PASSWORD DATABASE
//   velmo_fullsweep_bench stream SERVER PASSWORD DATABASE COPY
//
// "sweep" prints "sweep <shut down ms> <whole ms>" and the boxes the window
// showed; "stream" times the sweep's backup alone as
// it runs where the server's folder is not seen (the server streams the
// copy into COPY on this machine) and prints "stream <ms>". SERVER is the
// host text ("127.0.0.1/3050"). Exit status 0 when the work succeeded.

#include "app/mainform.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/databaseheader.h"
#include "db/dbdata.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

int usage()
{
    std::fputs("usage: velmo_fullsweep_bench sweep SERVER PASSWORD DATABASE\n"
               "       velmo_fullsweep_bench stream SERVER PASSWORD DATABASE COPY\n",
               stderr);
    return 2;
}

// Whether the header of `database` says it is shut down; -1 when it cannot
// be read.
int shutDown(const QString &server, const QString &password, const QString &database)
{
    try {
        const TDatabaseHeader header =
            TDatabaseHeader::read(server, u"TCP"_s, password, database);
        return header.valid() ? (header.mode > 0 ? 1 : 0) : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 5)
        return usage();
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString server = QString::fromLocal8Bit(argv[2]);
    const QString password = QString::fromLocal8Bit(argv[3]);
    const QString database = QString::fromLocal8Bit(argv[4]);

    if (mode == "stream"_L1) {
        if (argc != 6)
            return usage();
        TDBData data;
        data.SetQuiet(true);
        data.SetCopiesHere(true);
        QElapsedTimer clock;
        clock.start();
        const bool ok = data.Backup(server, database, u"TCP"_s, u"SYSDBA"_s, password,
                                    QString::fromLocal8Bit(argv[5]), {});
        std::printf("stream %lld\n", static_cast<long long>(clock.elapsed()));
        return ok ? 0 : 1;
    }
    if (mode != "sweep"_L1 || argc != 5)
        return usage();

    QTemporaryDir home;
    TConfigData::setDefaultFileName(home.filePath(u"velmo.settings"_s));
    {
        TConfigData config; // written when it goes
        config.Configured = true;
        TDBInfo info;
        info.Description = u"bench"_s;
        info.Server = server;
        info.Protocol = u"TCP"_s;
        info.Database = database;
        info.CharSet = u"UTF8"_s;
        info.Dialect = 3;
        info.SetPassword(password);
        info.RestoreOptions = TRestoreOption::Replace | TRestoreOption::CreateNewDB;
        config.Databases = {info};
    }
    TPauseForm::setShowDelayLimit(1);
    Platform::MessageBoxRecorder boxes;
    TMainForm form(QStringList{u"velmo"_s});
    form.FormCreate();
    if (!form.ShowMainForm())
        return 1;

    // The watcher reads the state again and again; the time from one reading
    // to the next counts for the state the first one saw.
    std::atomic<bool> done = false;
    qint64 shut = 0;
    QElapsedTimer clock;
    clock.start();
    std::thread watcher([&] {
        int state = 0;
        qint64 at = clock.elapsed();
        while (!done) {
            const int now = shutDown(server, password, database);
            const qint64 then = clock.elapsed();
            if (state > 0)
                shut += then - at;
            if (now >= 0)
                state = now;
            at = then;
            // Each reading is a little work for the server: not too often.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    form.FullSweep(nullptr);
    const qint64 whole = clock.elapsed();
    // Until the database is seen on line again.
    while (shutDown(server, password, database) > 0 && clock.elapsed() < whole + 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    watcher.join();
    std::printf("sweep %lld %lld\n", static_cast<long long>(shut), static_cast<long long>(whole));
    bool swept = false;
    for (const auto &box : boxes.boxes()) {
        std::printf("box: %s\n", qPrintable(QString(box.text).replace(u'\n', u" / "_s)));
        swept = swept || box.flags == Platform::MbIconInformation;
    }
    TConfigData::setDefaultFileName(QString());
    return swept ? 0 : 1;
}
