#include "serverfolder.h"

#include "dbthread.h"
#include "failurereason.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibparams.h"
#include "dbclient/ibservicebackup.h"
#include "platform/signalwatch.h"
#include "platform/stagedlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Room that a tiny database needs on the server's disk, and more: a probe
// that runs out of space there leaves a partial file that the server cannot
// drop.
constexpr quint64 DatabaseProbeRoom = 16 * 1024 * 1024;

QString withoutTrailingSeparators(QString folder)
{
    while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
        folder.chop(1);
    return folder;
}

// The folder above `folder` (an absolute path of this machine); empty at
// the root.
QString parentOf(const QString &folder)
{
    if (folder == u"/"_s)
        return QString();
    const qsizetype cut = folder.lastIndexOf(u'/');
    return cut <= 0 ? u"/"_s : folder.left(cut);
}

QString probeName(const QString &folder, const QString &suffix = QString())
{
    return (folder.endsWith(u'/') ? folder : folder + u'/') +
           u".velmo-probe-%1"_s.arg(QRandomGenerator::global()->generate64(), 16, 16,
                                     QLatin1Char('0')) +
           suffix;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether every folder from the root down to `folder` lets anybody through:
// then a process of the server's, whatever its account, reaches a file there
// when its folder is this one.
bool openToAnybody(const QString &folder)
{
    for (QString path = folder; !path.isEmpty(); path = parentOf(path)) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

// Runs the server's part of a look: off the interface thread with its
// events kept live, or right here on a thread of the look's own.
using Runner = void (*)(const std::function<void()> &);

void runOffThread(const std::function<void()> &function)
{
    RunOffThread(function);
}

void runHere(const std::function<void()> &function)
{
    function();
}

struct Answer
{
    TServerFolderSight sight = TServerFolderSight::CannotTell;
    QString reason;
};

Answer notSeen(const QString &folder)
{
    return {TServerFolderSight::NotSeen,
            u"Папка \"%1\" сервера не видна на этом компьютере."_s.arg(folder)};
}

Answer cannotTell(const QString &folder, const QString &why)
{
    return {TServerFolderSight::CannotTell,
            u"Не удаётся проверить, видна ли папка \"%1\" сервера на этом компьютере: %2"_s.arg(
                folder, why)};
}

bool noAnswer(const EIBInterBaseError &error)
{
    return error.isUnreachable() || error.ibErrorCode() == isc_login;
}

// The proof where this user may write `existing` here: an empty file of
// ours that the server is asked to read as a backup copy. Nothing when the
// file cannot be made.
std::optional<Answer> readByServer(Runner run, const QString &server, const QString &password,
                                   const QString &existing, const QString &folder)
{
    const QString planted = probeName(existing);
    const QByteArray path = QFile::encodeName(planted);
    // Owned as a staged file is: a probe that a killed run left is removed
    // by the next look, once nobody holds its lock.
    TStagedLock lock;
    if (!lock.acquire(planted))
        return std::nullopt;
    SignalWatch::addTransientFile(TStagedLock::lockName(planted));
    const auto unlock = qScopeGuard([&lock, &planted] {
        lock.release();
        SignalWatch::removeTransientFile(TStagedLock::lockName(planted));
    });
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::nullopt;
    // Readable for the server's account, whatever this process's mask.
    ::fchmod(fd, 0644);
    ::close(fd);
    SignalWatch::addTransientFile(planted);

    enum class Read { Opened, CannotOpen, NoAnswer, Other } read = Read::Other;
    QString why;
    try {
        run([&] {
            TIBRestoreService service;
            service.SetServerName(server);
            service.SetProtocol(TProtocol::TCP);
            service.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
            service.SetConnectTimeout(IBParams::DefaultConnectTimeout);
            service.SetBackupFile({planted});
            // Never reached: an empty file is no copy. Nothing is replaced.
            service.SetDatabaseName({planted + u".fdb"_s});
            service.SetOptions(TRestoreOption::CreateNewDB);
            try {
                service.Attach();
                service.ServiceStart();
                while (!service.Eof())
                    service.GetNextChunk();
                why = u"сервер принял пустой файл за резервную копию"_s;
            } catch (const EIBInterBaseError &error) {
                why = FailureReason(error);
                if (noAnswer(error))
                    read = Read::NoAnswer;
                else if (error.hasErrorCode(isc_gbak_open_bkup_error))
                    read = Read::CannotOpen;
                else if (error.hasErrorCode(isc_gbak_missing_bkup_desc) ||
                         error.hasErrorCode(isc_gbak_unexp_eof))
                    read = Read::Opened;
            }
            service.Detach();
        });
    } catch (const std::exception &error) {
        // No client library, or a parameter it does not take.
        read = Read::NoAnswer;
        why = FailureReason(error);
    }
    ::unlink(path.constData());
    SignalWatch::removeTransientFile(planted);

    switch (read) {
    case Read::Opened:
        return Answer{TServerFolderSight::Seen, QString()};
    case Read::CannotOpen:
        // The file is there for anybody to read: a server that shares
        // this folder would have opened it.
        if (openToAnybody(existing))
            return notSeen(folder);
        return cannotTell(folder, u"сервер не открыл файл, созданный в папке \"%1\" на этом "
                                  "компьютере, а доступ к ней здесь закрыт для других "
                                  "пользователей."_s.arg(existing));
    case Read::NoAnswer:
        return Answer{TServerFolderSight::NoAnswer, why};
    case Read::Other:
        break;
    }
    return cannotTell(folder, why);
}

// The proof where this user may not write `existing` here: a tiny database
// that the server makes there, looked for here, and dropped again.
Answer createdByServer(Runner run, const QString &server, const QString &password,
                       const QString &existing, const QString &folder)
{
    struct statvfs room {};
    if (::statvfs(QFile::encodeName(existing).constData(), &room) == 0 &&
        quint64(room.f_bavail) * room.f_frsize < DatabaseProbeRoom)
        return cannotTell(folder, u"в папке \"%1\" не хватает места для проверки."_s.arg(existing));
    const QString path = probeName(existing, u".fdb"_s);
    Answer answer = cannotTell(folder, QString());
    run([&] {
        TIBDatabase database;
        database.SetDatabaseName(server + u':' + path);
        // The smallest page and no waiting for the disk: the file only
        // has to exist for a moment.
        database.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password,
                            u"page_size=4096"_s, u"force_write=0"_s});
        database.SetConnectTimeout(IBParams::DefaultConnectTimeout);
        try {
            database.Create();
        } catch (const EIBInterBaseError &error) {
            // Over the network the server sends the system's reason as text
            // only. A folder the server does not have, while this machine
            // has it, is a proof; any other refusal (DatabaseAccess, no
            // space, no right to write there) is none.
            if (noAnswer(error))
                answer = {TServerFolderSight::NoAnswer, FailureReason(error)};
            else if (error.hasErrorCode(isc_io_error) &&
                     error.message().contains(u"No such file or directory"_s))
                answer = notSeen(folder);
            else
                answer = cannotTell(folder, FailureReason(error));
            return;
        } catch (const std::exception &error) {
            answer = {TServerFolderSight::NoAnswer, FailureReason(error)};
            return;
        }
        // The name is new and random: a file of that name here is the
        // server's own, not a namesake.
        struct stat info {};
        const int found = ::stat(QFile::encodeName(path).constData(), &info);
        const int lookError = found == 0 ? 0 : errno;
        bool dropped = false;
        try {
            database.DropDatabase();
            dropped = true;
        } catch (const std::exception &) {
        }
        if (!dropped) {
            // Once more on a connection of its own: the probe must not stay.
            try {
                TIBDatabase again;
                again.SetDatabaseName(server + u':' + path);
                again.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
                again.SetConnectTimeout(IBParams::DefaultConnectTimeout);
                again.Open();
                again.DropDatabase();
            } catch (const std::exception &) {
            }
        }
        if (found == 0)
            answer = {TServerFolderSight::Seen, QString()};
        else if (lookError == ENOENT)
            answer = notSeen(folder);
        else
            answer = cannotTell(folder, systemError(lookError));
    });
    return answer;
}

// Removes the probes in `folder` whose runs have ended (killed before they
// could remove them): those with a lock file that nobody holds.
void removeAbandonedProbes(const QString &folder)
{
    const QDir dir(folder);
    const QStringList locks = dir.entryList({u".velmo-probe-*.lock"_s}, QDir::Files | QDir::Hidden);
    for (const QString &name : locks) {
        QString probe;
        if (TStagedLock::isLockName(name, &probe))
            TStagedLock::removeIfAbandoned(dir.filePath(probe));
    }
}

Answer look(Runner run, const QString &server, const QString &password, const QString &folder)
{
    if (server.trimmed().isEmpty())
        return {TServerFolderSight::Seen, QString()};
    const QString asked = withoutTrailingSeparators(folder.trimmed());
    if (asked.isEmpty())
        return {TServerFolderSight::NotSeen, u"Папка на сервере не задана."_s};
    // A path of another system ("C:\...", "\\host\..."): none of this
    // machine's.
    if (!asked.startsWith(u'/') || asked.contains(u'\\'))
        return notSeen(asked);
    // The nearest folder that this machine has. Below a seen one, what is
    // missing here is missing on the server too (the same folder holds the
    // same names), so this machine may make it.
    QString existing = QDir::cleanPath(asked);
    while (!QFileInfo(existing).isDir() && existing != u"/"_s)
        existing = parentOf(existing);
    if (::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0) {
        removeAbandonedProbes(existing);
        if (const std::optional<Answer> read = readByServer(run, server, password, existing, asked))
            return *read;
    }
    return createdByServer(run, server, password, existing, asked);
}

} // namespace

bool SeesServerFolder(const QString &server, const QString &password, const QString &folder,
                      QString *reason)
{
    return LookAtServerFolder(server, password, folder, reason) == TServerFolderSight::Seen;
}

TServerFolderSight LookAtServerFolder(const QString &server, const QString &password,
                                      const QString &folder, QString *reason)
{
    const Answer answer = look(runOffThread, server, password, folder);
    if (reason)
        *reason = answer.reason;
    return answer.sight;
}

TServerFolderLook::TServerFolderLook(const QString &server, const QString &password,
                                     const QString &folder)
    : m_folder(folder)
    , m_answer(std::async(std::launch::async, [server, password, folder] {
        const Answer answer = look(runHere, server, password, folder);
        return Result{answer.sight, answer.reason};
    }))
{
}

TServerFolderLook::~TServerFolderLook()
{
    // Its probe file is removed before this goes.
    if (m_answer.valid() &&
        m_answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        RunOffThread([this] { m_answer.wait(); });
}

TServerFolderSight TServerFolderLook::result(QString *reason)
{
    if (!m_result) {
        // Waited for on the event queue, so that windows stay live.
        if (m_answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            RunOffThread([this] { m_answer.wait(); });
        m_result = m_answer.get();
    }
    if (reason)
        *reason = m_result->reason;
    return m_result->sight;
}
