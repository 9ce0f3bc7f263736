#include "stagedrestore.h"

#include "dbthread.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/ibsql.h"
#include "dbclient/ibtransaction.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// Seconds to wait for a server that does not answer.
constexpr int ConnectTimeout = 10;

bool tellsOfDamage(const QString &line)
{
    return line.contains(u"do not recognize"_s, Qt::CaseInsensitive) ||
           line.contains(u"invalid decompression length"_s, Qt::CaseInsensitive) ||
           line.contains(u"could not be restored"_s, Qt::CaseInsensitive) ||
           line.contains(u"ERROR:"_s);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? u"/"_s : path.left(slash);
}

} // namespace

void TRestoreOutputCheck::take(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.contains(u"adjusting the ONLINE and FORCED WRITES flags"_s))
            m_reachedEnd = true;
        else if (m_damage.isEmpty() && tellsOfDamage(line))
            m_damage = line.trimmed();
    }
}

QString TRestoreOutputCheck::problem() const
{
    if (!m_damage.isEmpty())
        return u"Резервная копия повреждена: сервер сообщил \"%1\"."_s.arg(m_damage);
    if (!m_reachedEnd)
        return u"Резервная копия обрывается раньше конца: сервер не завершил восстановление."_s;
    return QString();
}

TStagedRestore::TStagedRestore(const QString &server, const QString &database,
                               const QString &password)
    : m_server(server)
    , m_target(database)
    , m_password(password)
{
    // Appended to the whole path, the suffix keeps the target's folder
    // whichever separator the server's system uses.
    m_path = database +
             u".restore-%1"_s.arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

TStagedRestore::~TStagedRestore()
{
    if (!m_done)
        discard();
}

bool TStagedRestore::visibleHere() const
{
    // The name is new and random: seeing it here means seeing the server's
    // own folder, not a namesake.
    const QFileInfo staged(m_path);
    return staged.isAbsolute() && staged.isFile() && QFileInfo(folderOf(m_path)).isWritable();
}

bool TStagedRestore::renameOverTarget(QString *error)
{
    if (std::rename(QFile::encodeName(m_path).constData(),
                    QFile::encodeName(m_target).constData()) == 0) {
        m_done = true;
        return true;
    }
    if (error)
        *error = u"Не могу переименовать \"%1\" в \"%2\": %3"_s.arg(
            m_path, m_target, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool TStagedRestore::discard(QString *error)
{
    m_done = true;
    if (QFileInfo(m_path).isAbsolute() && QFileInfo::exists(m_path)) {
        if (QFile::remove(m_path))
            return true;
    }
    TIBDatabase database;
    database.SetDatabaseName(connectionText(m_path));
    database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + m_password});
    database.SetConnectTimeout(ConnectTimeout);
    try {
        database.Open();
    } catch (const std::exception &) {
        // Nothing the server would open under that name: none was made, or
        // the server has removed it.
        return true;
    }
    try {
        database.DropDatabase();
    } catch (const std::exception &failure) {
        database.Close();
        if (error)
            *error = u"Не могу удалить промежуточную базу данных \"%1\": %2"_s.arg(
                m_path, ExceptionText(failure));
        return false;
    }
    return true;
}

int TStagedRestore::shutdownMode(const QString &path, QString *error) const
{
    TIBDatabase database;
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.SetParams({u"read"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    database.SetDatabaseName(connectionText(path));
    database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + m_password});
    database.SetConnectTimeout(ConnectTimeout);
    int mode = -1;
    try {
        database.Open();
        TIBSQL query;
        query.SetDatabase(&database);
        query.SetTransaction(&transaction);
        query.SetSQL(u"select mon$shutdown_mode from mon$database"_s);
        query.ExecQuery();
        if (!query.Eof())
            mode = query.Fields(0).AsInteger();
        query.Close();
        transaction.Commit();
    } catch (const std::exception &failure) {
        if (error)
            *error = ExceptionText(failure);
        mode = -1;
    }
    database.Close();
    return mode;
}

QString TStagedRestore::connectionText(const QString &path) const
{
    return m_server.isEmpty() ? path : m_server + u':' + path;
}
