#include "settingsstore.h"

#include "config/settingsfile.h"
#include "platform/programfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Temporary files are "<settings file>.velmo-save-<pid>-XXXXXX", so that a
// later save can tell the ones whose process is gone.
const QString SaveMarker = u".velmo-save-"_s;

bool processAlive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// Removes what this user's saves that were killed half-way left in the
// folder; a file of another user there is that user's business.
void removeStaleTemporaries(const QString &folder)
{
    QDir dir(folder);
    const QStringList names =
        dir.entryList({u"*"_s + SaveMarker + u"*"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString rest = name.mid(name.lastIndexOf(SaveMarker) + SaveMarker.size());
        const qsizetype dash = rest.indexOf(u'-');
        if (dash <= 0 || rest.size() - dash - 1 != 6)
            continue;
        bool ok = false;
        const qint64 pid = rest.left(dash).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == qint64(::getpid()) || processAlive(pid))
            continue;
        struct stat st {};
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.constData());
    }
}

SharedFolder::FileIdentity lookAt(const QString &path)
{
    SharedFolder::FileIdentity id;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.owner = st.st_uid;
        id.group = st.st_gid;
        id.mode = st.st_mode & 07777;
    }
    return id;
}

} // namespace

TSettingsStore::TSettingsStore(const QString &fileName)
    : m_fileName(fileName)
    , m_path(fileName)
{}

void TSettingsStore::failWrite(const QString &why) const
{
    throw ESettingsFileError(u"Не могу записать файл настроек \"%1\": %2"_s.arg(
        ProgramFile::displayName(m_fileName), why));
}

void TSettingsStore::failRead(const QString &why) const
{
    throw ESettingsFileError(u"Не могу прочитать файл настроек \"%1\": %2"_s.arg(
        ProgramFile::displayName(m_fileName), why));
}

void TSettingsStore::refuse(const QString &why) const
{
    throw ESettingsFileRefused(
        u"Файл настроек \"%1\" не принят: %2"_s.arg(ProgramFile::displayName(m_fileName), why));
}

void TSettingsStore::resolve()
{
    QString why;
    if (!SharedFolder::resolveLinks(m_fileName, &m_path, &why))
        refuse(why);
}

void TSettingsStore::lock()
{
    QString why;
    bool busy = false;
    SharedFolder::FileIdentity seen = lookAt(m_path);
    for (;;) {
        if (m_lock.acquire(m_path + u".lock"_s, LockTimeoutMs, seen, &why, &busy))
            return;
        if (!busy)
            failWrite(why);
        // Programs that save one after another (three -CA runs on a file of
        // megabytes) may keep the lock longer than the bound between them,
        // each for its own few seconds: a file that another program has
        // replaced meanwhile shows that the lock changes hands, and the wait
        // goes on. Only a holder that saves nothing for the whole bound is
        // given up on.
        const SharedFolder::FileIdentity now = lookAt(m_path);
        if (now.exists == seen.exists && now.device == seen.device && now.inode == seen.inode)
            break;
        seen = now;
    }
    throw ESettingsFileBusy(u"Не могу записать файл настроек \"%1\": %2"_s.arg(
        ProgramFile::displayName(m_fileName), why));
}

void TSettingsStore::unlock()
{
    m_lock.release();
}

QByteArray TSettingsStore::read()
{
    QByteArray bytes;
    QString why;
    if (!SharedFolder::readFile(m_path, &bytes, &m_read, &why)) {
        // A link where the file was is someone's doing, not a fault.
        if (QFileInfo(m_path).isSymLink())
            refuse(why);
        failRead(why);
    }
    why = SharedFolder::distrust(m_path, m_read);
    if (!why.isEmpty())
        refuse(why);
    return bytes;
}

void TSettingsStore::write(const QByteArray &bytes)
{
    removeStaleTemporaries(QFileInfo(m_path).absolutePath());
    const QString temp = m_path + SaveMarker + QString::number(::getpid()) + u"-XXXXXX"_s;
    QString why;
    if (!SharedFolder::replaceFile(m_path, bytes, m_read, temp, &why))
        failWrite(why);
    m_read = lookAt(m_path);
}

QString TSettingsStore::keepCopy(const QByteArray &bytes)
{
    QString copy = m_path + u".bak"_s;
    for (int n = 1;; ++n) {
        const QFileInfo info(copy);
        if (!info.exists() && !info.isSymLink())
            break;
        // A copy of these very bytes that this user made is that copy.
        if (!info.isSymLink() && info.isFile() && info.size() == bytes.size() &&
            SharedFolder::trustedLinkOwner(info.ownerId())) {
            QFile existing(copy);
            if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
                return copy;
        }
        copy = m_path + u".bak"_s + QString::number(n);
    }
    QString why;
    if (!SharedFolder::writeNewFile(copy, bytes, m_read, &why))
        throw ESettingsFileError(u"Не могу сохранить копию непрочитанного файла \"%1\": %2"_s.arg(
            ProgramFile::displayName(m_fileName), why));
    return copy;
}
