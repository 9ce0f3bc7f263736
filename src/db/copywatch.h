#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <thread>

// Watches, from a connection of its own, the transactions that a copy taken
// through this process's service connection starts in its database, and
// counts the transactions the watch itself starts there. With these, the
// next transaction read once nobody may attach any more tells whether anyone
// else worked in the database since the copy began.
class TCopyWatch
{
public:
    TCopyWatch(const QString &server, const QString &protocol, const QString &password,
               const QString &database);
    ~TCopyWatch();
    TCopyWatch(const TCopyWatch &) = delete;
    TCopyWatch &operator=(const TCopyWatch &) = delete;

    // Waits until the watch has had its first look at the database (or
    // failed to), so that the copy begins after it. Blocks: call it off the
    // interface thread.
    void waitForFirstLook();

    // Ends the watch and its connection.
    void stop();

    // The first transaction of someone else's since the watch's first look,
    // judged from `next`, the next transaction read once nobody may attach
    // any more; -1 when every transaction since is the copy's own or the
    // watch's.
    qint64 firstForeign(qint64 next) const;

    // The transactions the server's backup starts for one copy in a database
    // already open: the snapshot it copies.
    static constexpr int CopyTransactions = 1;

private:
    void watch(const QString &connection, const QString &password, bool network);

    std::atomic<bool> m_stop = false;
    mutable QMutex m_mutex;
    QWaitCondition m_looked;
    bool m_firstLookOver = false;
    // The watch's first transaction: what came before it came before the
    // copy. -1 while none.
    qint64 m_first = -1;
    // A transaction of someone else's that was active at the first look, or
    // -1: its work may be committed after the copy's snapshot began.
    qint64 m_activeAtFirst = -1;
    // The watch's own transactions.
    QSet<qint64> m_own;
    // Every transaction seen on the copy's attachment.
    QSet<qint64> m_copy;
    // The copy's snapshot: the last of its transactions seen, and whether
    // nothing else was active when it began.
    qint64 m_snapshot = -1;
    bool m_snapshotAlone = false;
    std::thread m_thread;
};
