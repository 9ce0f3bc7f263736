// The SQL window on a query whose rows hold large blobs: the time from
// Execute to the grid's first paint, and the memory the process gained.
// Used by sqlwindow_bench.sh.
//
//   velmo_sqlwindow_bench SERVER PASSWORD DATABASE QUERY RUNS
//
// SERVER is the host text ("127.0.0.1/3050"). Each run opens a fresh window
// (its own connection); prints one line per run and the medians.

#include "config/configdata.h"
#include "config/dbinfo.h"
#include "db/pauseform.h"
#include "platform/messagebox.h"
#include "sqlwindow/dbgrid.h"
#include "sqlwindow/execsqlform.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? T() : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: velmo_sqlwindow_bench SERVER PASSWORD DATABASE QUERY RUNS\n");
        return 2;
    }
    QTemporaryDir settings;
    TConfigData::setDefaultFileName(settings.filePath(u"velmo.settings"_s));
    TConfigData config;
    config.SaveOnExit = false;
    TDBInfo info;
    info.Description = u"bench"_s;
    info.Server = args.at(1);
    info.Protocol = u"TCP"_s;
    info.Database = args.at(3);
    info.Dialect = 3;
    info.CharSet = u"UTF8"_s;
    info.SetPassword(args.at(2));
    config.Databases = {info};
    config.ActiveDB = 0;
    Platform::MessageBoxRecorder boxes; // the success box answers itself

    std::vector<qint64> times;
    std::vector<qint64> filled;
    std::vector<qint64> grown;
    const int runs = args.at(5).toInt();
    for (int run = 1; run <= runs; ++run) {
        TExecSQLForm form;
        form.resize(900, 600);
        form.show();
        // Connected before measuring: the connection is not the point.
        form.memQuery->setPlainText(u"select 1 from rdb$database"_s);
        form.actExecute->trigger();
        while (form.Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();

        const qint64 before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        form.memQuery->setPlainText(args.at(4));
        form.actExecute->trigger();
        while (form.Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form.DBGrid->viewport()->repaint();
        const qint64 ms = clock.elapsed();
        // Then until the grid has fetched the rows it has room for, and shows
        // them.
        const QAbstractItemModel *model = form.DBGrid->model();
        while (model->canFetchMore(QModelIndex()) &&
               form.DBGrid->rowAt(form.DBGrid->viewport()->height() - 1) < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        form.DBGrid->viewport()->repaint();
        const qint64 filledMs = clock.elapsed();
        const qint64 bytes = residentBytes() - before;
        times.push_back(ms);
        filled.push_back(filledMs);
        grown.push_back(bytes);
        std::printf("run %d: first paint %.3f s, screen filled %.3f s (%d rows fetched),"
                    " memory +%.1f MB\n",
                    run, double(ms) / 1000.0, double(filledMs) / 1000.0, model->rowCount(),
                    double(bytes) / 1048576.0);
        std::fflush(stdout);
        form.DiscardWork();
    }
    std::printf("median: first paint %.3f s, screen filled %.3f s, memory +%.1f MB\n",
                double(median(times)) / 1000.0, double(median(filled)) / 1000.0,
                double(median(grown)) / 1048576.0);
    TConfigData::setDefaultFileName(QString());
    return 0;
}
