// Backup through the data module's driver, against the same worker run
// alone, against the service component read on one thread. For the driver it
// also measures the CPU time of the interface thread, which should stay idle
// while the server works. Used by dbdata_bench.sh.
//
//   velmo_dbdata_bench SERVER PASSWORD DATABASE BACKUPFOLDER RUNS
//
// SERVER is the host text ("127.0.0.1/3050"). Runs the three forms RUNS
// times each, in a changing order, and prints one line per run and the
// medians.

#include "db/backupthreads.h"
#include "db/dbdata.h"
#include "db/prreportform.h"

#include "dbclient/iberror.h"
#include "dbclient/ibservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// One timed run of a form; ok stays false unless the run reports success.
struct Sample
{
    qint64 wallMs = 0;
    qint64 cpuMs = 0; // of the calling (interface) thread
    bool ok = false;
};

// RUSAGE_THREAD counts only the calling thread, user plus system time. Microseconds are added
// before dividing, e.g. 600 µs + 700 µs gives 1 ms.
qint64 threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// CPU is taken on the thread that calls run. For the worker form, the worker thread's own CPU is
// therefore not in cpuMs, only the wall time.
Sample measure(const std::function<bool()> &run)
{
    Sample sample;
    const qint64 cpuBefore = threadCpuMs();
    QElapsedTimer clock;
    clock.start();
    sample.ok = run();
    sample.wallMs = clock.elapsed();
    sample.cpuMs = threadCpuMs() - cpuBefore;
    return sample;
}

// Takes the vector by value so sorting leaves the caller's data alone. With an even count it
// averages the two middle values: {10, 20, 30, 40} gives 25.
qint64 median(std::vector<qint64> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fputs("usage: velmo_dbdata_bench SERVER PASSWORD DATABASE BACKUPFOLDER RUNS\n",
                   stderr);
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QString database = QString::fromLocal8Bit(argv[3]);
    const QString folder = QString::fromLocal8Bit(argv[4]);
    // A RUNS text that is not a number converts to 0 and is raised to 1, so every form gets at
    // least one sample.
    const int runs = std::max(1, QString::fromLocal8Bit(argv[5]).toInt());
    // Removes any copy left by an earlier run so that each backup writes a new file, then returns
    // the path.
    const auto target = [&folder](const char *name) {
        const QString path = folder + u'/' + QString::fromLatin1(name) + u".fbk"_s;
        QFile::remove(path);
        return path;
    };

    TDBData data;
    qint64 lines = 0;
    // Only the driver emits WorkerOutput. The lambda adds each batch's line count into lines,
    // which is reset before every form.
    QObject::connect(&data, &TDBData::WorkerOutput, &data, [&lines](int count) { lines += count; });

    const std::map<QString, std::function<bool()>> forms{
        {u"driver"_s,
         [&] {
             // As the main window runs it: the report window shows the output.
             const bool ok = data.Backup(server, database, u"TCP"_s, u"SYSDBA"_s, password,
                                         target("driver"), TBackupOptions());
             // The report window is hidden inside the timed run, before the next form starts.
             PrReportForm->hide();
             return ok;
         }},
        {u"worker"_s,
         [&] {
             // The worker alone: no report window, this thread blocks.
             TBackupDBThread worker;
             // The worker gets the same server, database, user and password as the other two
             // forms, but its own target file.
             worker.DatabaseName = database;
             worker.UserName = u"SYSDBA"_s;
             worker.SetPassword(password);
             worker.ServerName = server;
             worker.Protocol = u"TCP"_s;
             worker.BackupFiles = {target("worker")};
             worker.Start();
             worker.wait();
             // Start and then wait block this thread until the worker ends; a return value of 1 is
             // taken as success.
             return worker.ReturnValue() == 1;
         }},
        {u"component"_s,
         [&] {
             // The service component read on this thread, as a plain client would.
             try {
                 TIBBackupService service;
                 service.SetServerName(server);
                 service.SetProtocol(TProtocol::TCP);
                 service.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
                 service.Attach();
                 service.SetDatabaseName(database);
                 service.SetBackupFile({target("component")});
                 service.SetVerbose(true);
                 service.ServiceStart();
                 // Every chunk is read and split, and the lines are thrown away, so reading the
                 // output costs time here just as it does for the other forms.
                 while (!service.Eof())
                     (void)TIBCustomService::SplitLines(service.GetNextChunk());
                 return true;
             } catch (const EIBError &error) {
                 std::fprintf(stderr, "%s\n", qPrintable(error.message()));
                 // false makes the main loop stop the whole bench with status 1.
                 return false;
             }
         }},
    };
    const std::vector<std::vector<QString>> orders{{u"driver"_s, u"worker"_s, u"component"_s},
                                                   {u"worker"_s, u"component"_s, u"driver"_s},
                                                   {u"component"_s, u"driver"_s, u"worker"_s}};

    std::map<QString, std::vector<qint64>> wall;
    std::vector<qint64> driverCpu;
    std::vector<qint64> driverLines;
    for (int run = 0; run < runs; ++run) {
        // The order rotates with the run number: run 1 uses driver, worker, component; run 2
        // starts with worker; run 4 repeats run 1. No form always runs first.
        for (const QString &form : orders[std::size_t(run) % orders.size()]) {
            lines = 0;
            // at() would throw for an unknown name; every name in orders is a key of forms.
            const Sample sample = measure(forms.at(form));
            // The first failed run ends the program before any medians are printed.
            if (!sample.ok) {
                std::fprintf(stderr, "%s failed\n", qPrintable(form));
                return 1;
            }
            wall[form].push_back(sample.wallMs);
            // Interface-thread CPU and line counts are kept for the driver only.
            if (form == u"driver"_s) {
                driverCpu.push_back(sample.cpuMs);
                driverLines.push_back(lines);
            }
            std::printf("run %d %-9s %6lld ms wall, %5lld ms interface-thread CPU\n", run + 1,
                        qPrintable(form), static_cast<long long>(sample.wallMs),
                        static_cast<long long>(sample.cpuMs));
        }
    }

    // Each form has at least one sample because runs is at least 1.
    const qint64 driverWall = median(wall[u"driver"_s]);
    const qint64 workerWall = median(wall[u"worker"_s]);
    const qint64 componentWall = median(wall[u"component"_s]);
    const qint64 cpu = median(driverCpu);
    std::printf("\nmedians of %d runs\n", runs);
    std::printf("driver     %6lld ms  (output lines handed over: %lld)\n",
                static_cast<long long>(driverWall), static_cast<long long>(median(driverLines)));
    std::printf("worker     %6lld ms\n", static_cast<long long>(workerWall));
    std::printf("component  %6lld ms\n", static_cast<long long>(componentWall));
    std::printf("driver / worker          %.3f\n", double(driverWall) / double(workerWall));
    std::printf("driver / component       %.3f\n", double(driverWall) / double(componentWall));
    // For example, 40 ms of CPU over an 8000 ms driver median prints 0.50 %.
    std::printf("interface-thread CPU during the driver: %lld ms = %.2f %% of its wall time\n",
                static_cast<long long>(cpu), 100.0 * double(cpu) / double(driverWall));
    return 0;
}
