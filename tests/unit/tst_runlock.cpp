// The lock that keeps two runs of the program off one database: held against
// other processes for as long as a run of this one holds it, taken again by
// the same process without refusing itself, let go with the last holder;
// and a file another user planted at its name is never followed or waited on.
#include "platform/runlock.h"

#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Whether another process could take the lock of `file` now.
bool freeForOthers(const QString &file)
{
    return QProcess::execute(u"flock"_s, {u"-n"_s, u"-s"_s, file, u"true"_s}) == 0;
}

QString freshKey()
{
    return u"127.0.0.1/3050|/data/"_s + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           u".fdb"_s;
}

} // namespace

class TestRunLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldAgainstOthersUntilTheLastHolderLetsGo()
    {
        const QString key = freshKey();
        const QString file = TDatabaseRunLock::fileOf(key);
        const auto remove = qScopeGuard([&file] { QFile::remove(file); });
        QVERIFY(file.startsWith(u"/tmp/velmo-run-"_s));
        QCOMPARE(TDatabaseRunLock::fileOf(key), file);
        QVERIFY(TDatabaseRunLock::fileOf(freshKey()) != file);

        auto outer = std::make_unique<TDatabaseRunLock>();
        bool busy = true;
        QVERIFY(outer->acquire(key, &busy));
        QVERIFY(!busy);
        QVERIFY(!freeForOthers(file));
        // Readable by every user's runs.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0644));
        {
            // The same process takes it again (the sweep's own restore).
            TDatabaseRunLock inner;
            QVERIFY(inner.acquire(key, &busy));
            QVERIFY(!busy);
        }
        QVERIFY(!freeForOthers(file));
        outer.reset();
        QVERIFY(freeForOthers(file));

        // Another process holds it: refused as busy.
        QProcess holder;
        holder.start(u"flock"_s, {file, u"sleep"_s, u"30"_s});
        QVERIFY(holder.waitForStarted());
        const auto end = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        QTRY_VERIFY(!freeForOthers(file));
        TDatabaseRunLock refused;
        QVERIFY(!refused.acquire(key, &busy));
        QVERIFY(busy);
    }

    // Another user's link or pipe at the lock's name: not followed, not
    // waited on, and not taken for another run either.
    void plantedFilesAreNotFollowed_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to a file of someone else's") << true;
        QTest::newRow("a pipe") << false;
    }

    void plantedFilesAreNotFollowed()
    {
        QFETCH(bool, link);
        const QString key = freshKey();
        const QString file = TDatabaseRunLock::fileOf(key);
        const QString target = file + u".target"_s;
        const auto remove = qScopeGuard([&] {
            QFile::remove(file);
            QFile::remove(target);
        });
        const QByteArray path = QFile::encodeName(file);
        if (link) {
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("keep");
            victim.close();
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
        } else {
            QCOMPARE(::mkfifo(path.constData(), 0666), 0);
        }
        if (::geteuid() == 0)
            QCOMPARE(::lchown(path.constData(), 65534, 65534), 0);

        TDatabaseRunLock lock;
        bool busy = true;
        QString error;
        QVERIFY(lock.acquire(key, &busy, &error));
        QVERIFY(!busy);
        QVERIFY2(error.contains(file), qPrintable(error));
        if (link) {
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::ReadOnly));
            QCOMPARE(victim.readAll(), QByteArray("keep"));
        }
    }
};

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_runlock.moc"
