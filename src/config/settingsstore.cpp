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

// Why the settings file's chain of links is not followed, as the refusal
// goes on.
QString linkRefusalText(const SharedFolder::LinkRefusal &refusal)
{
    switch (refusal.reason) {
    case SharedFolder::LinkRefusal::OtherOwner:
        return u"ссылка \"%1\" принадлежит другому пользователю, %2; программа идет "
               "только по ссылкам, которые принадлежат ей самой (%3) или root"_s.arg(
                   refusal.link, SharedFolder::userName(refusal.owner),
                   SharedFolder::userName(::geteuid()));
    case SharedFolder::LinkRefusal::UndecodableTarget:
        return u"ссылка \"%1\" ведет к файлу, имя которого не в кодировке UTF-8"_s.arg(
            refusal.link);
    case SharedFolder::LinkRefusal::None:
    case SharedFolder::LinkRefusal::TooLong:
        break;
    }
    return u"слишком длинная или замкнутая цепочка ссылок"_s;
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
    SharedFolder::LinkRefusal refusal;
    if (!SharedFolder::followTrustedLinks(m_fileName, &m_path, &refusal))
        refuse(linkRefusalText(refusal));
}

void TSettingsStore::lock()
{
    QString why;
    bool busy = false;
    SharedFolder::FileIdentity seen = SharedFolder::identityAt(m_path);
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
        const SharedFolder::FileIdentity now = SharedFolder::identityAt(m_path);
        if (now.sameFile(seen))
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
    m_read = SharedFolder::identityAt(m_path);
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
            SharedFolder::trustedOwner(info.ownerId())) {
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
