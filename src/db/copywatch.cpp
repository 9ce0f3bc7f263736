#include "copywatch.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"
#include "dbclient/tcpreach.h"

#include <QList>
#include <QMutexLocker>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

TCopyWatch::TCopyWatch(const QString &server, const QString &protocol, const QString &password,
                       const QString &database)
{
    const QString connection = server.isEmpty() ? database : server + u':' + database;
    // Only a connection over the network shows whose an attachment is:
    // elsewhere the copy's transactions are counted, not seen.
    const bool network = !server.isEmpty() && protocol == u"TCP"_s;
    m_thread = std::thread(
        [this, connection, password, network] { watch(connection, password, network); });
}

TCopyWatch::~TCopyWatch()
{
    stop();
}

void TCopyWatch::waitForFirstLook()
{
    const QMutexLocker lock(&m_mutex);
    while (!m_firstLookOver)
        m_looked.wait(&m_mutex);
}

void TCopyWatch::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    const QMutexLocker lock(&m_mutex);
    m_firstLookOver = true;
    m_looked.wakeAll();
}

void TCopyWatch::watch(const QString &connection, const QString &password, bool network)
{
    TIBDatabase database;
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    // Read-only and read committed: the server counts such a transaction
    // committed from its start, so it never holds back anyone's snapshot.
    transaction.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    database.SetDatabaseName(connection);
    database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
    database.SetSQLDialect(3);
    database.SetConnectTimeout(10);
    TIBSQL statement;
    statement.SetDatabase(&database);
    statement.SetTransaction(&transaction);
    bool first = true;
    while (!m_stop) {
        try {
            if (!database.Connected())
                database.Open();
            transaction.StartTransaction();
            statement.SetSQL(u"select a.mon$attachment_id, a.mon$remote_address,"
                             " iif(a.mon$attachment_id = current_connection, 1, 0),"
                             " iif(a.mon$remote_pid is null, 1, 0),"
                             " t.mon$transaction_id, t.mon$oldest_active,"
                             " t.mon$isolation_mode, current_transaction"
                             " from mon$attachments a left join mon$transactions t"
                             " on t.mon$attachment_id = a.mon$attachment_id"
                             " where a.mon$system_flag = 0"_s);
            const QList<TcpReach::SocketEnd> ownEnds =
                network ? TcpReach::ownLocalEnds() : QList<TcpReach::SocketEnd>();
            bool seenAsWeAre = false;
            qint64 own = -1;
            qint64 othersActive = -1;
            struct Seen
            {
                qint64 id;
                qint64 oldestActive;
                bool snapshot;
            };
            QList<Seen> copy;
            for (statement.ExecQuery(); !statement.Eof(); statement.Next()) {
                own = statement.Fields(7).AsInt64();
                const TcpReach::SocketEnd end =
                    TcpReach::endOfRemoteAddress(statement.Fields(1).AsString());
                if (statement.Fields(2).AsInteger() == 1) {
                    // The server sees this machine under the address it uses
                    // itself, so no translation on the way changes the port.
                    seenAsWeAre = network && !end.address.isEmpty() && ownEnds.contains(end);
                    continue;
                }
                if (statement.Fields(4).IsNull())
                    continue;
                const qint64 id = statement.Fields(4).AsInt64();
                // The copy's attachment is the server's own (no process of
                // a client) on a connection this process holds: the service
                // connection's. Isolation 1 is a snapshot.
                if (network && statement.Fields(3).AsInteger() == 1 && ownEnds.contains(end))
                    copy.append(Seen{id, statement.Fields(5).AsInt64(),
                                     statement.Fields(6).AsInteger() == 1});
                else if (othersActive < 0 || id < othersActive)
                    othersActive = id;
            }
            statement.Close();
            transaction.Commit();
            const QMutexLocker lock(&m_mutex);
            if (own >= 0) {
                m_own.insert(own);
                if (first) {
                    m_first = own;
                    m_activeAtFirst = othersActive;
                }
            }
            if (seenAsWeAre) {
                for (const Seen &seen : std::as_const(copy)) {
                    m_copy.insert(seen.id);
                    if (seen.id > m_snapshot) {
                        m_snapshot = seen.id;
                        m_snapshotAlone = seen.snapshot && seen.oldestActive == seen.id;
                    }
                }
            }
        } catch (const std::exception &) {
            // A transaction whose number was not learnt counts as someone
            // else's: the swap is refused rather than risked.
            try {
                statement.Close();
                if (transaction.InTransaction())
                    transaction.Rollback();
            } catch (const std::exception &) {
                database.Close();
            }
        }
        if (first) {
            first = false;
            const QMutexLocker lock(&m_mutex);
            m_firstLookOver = true;
            m_looked.wakeAll();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    try {
        statement.FreeHandle();
        if (transaction.InTransaction())
            transaction.Rollback();
    } catch (const std::exception &) {
    }
    database.Close();
}

qint64 TCopyWatch::firstForeign(qint64 next) const
{
    const QMutexLocker lock(&m_mutex);
    // Without a first look, only the copy's snapshot seen tells.
    const qint64 first = m_first >= 0 ? m_first : m_snapshotAlone ? m_snapshot : -1;
    if (first < 0)
        return std::max(next, qint64(0));
    QList<qint64> unknown;
    for (qint64 number = first + 1; number < next; ++number)
        if (!m_own.contains(number) && !m_copy.contains(number))
            unknown.append(number);
    // The copy's snapshot began when nothing else was active: whatever was
    // committed before it is in the copy, and only the watch's own
    // transactions may follow it.
    if (m_snapshot > first && m_snapshotAlone) {
        for (const qint64 number : std::as_const(unknown))
            if (number > m_snapshot)
                return number;
        return -1;
    }
    // Someone else's work that was under way when the watch began may have
    // been committed after the copy's snapshot.
    if (m_activeAtFirst >= 0)
        return m_activeAtFirst;
    // A copy too quick to be seen at work: the transactions nobody accounts
    // for are the copy's own while there are no more than it starts.
    qint64 copies = 0;
    for (const qint64 number : std::as_const(m_copy))
        if (number > first && number < next)
            ++copies;
    if (unknown.isEmpty() || unknown.size() + copies <= CopyTransactions)
        return -1;
    return unknown.constFirst();
}
