#include "backupfiles.h"

#include "config/dbinfo.h"
#include "platform/sharedfolder.h"
#include "platform/signalwatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace BackupFiles {

namespace {

// The length of "dd-MM-yy HH-mm".
constexpr qsizetype StampLength = 14;

qsizetype nameStart(const QString &path)
{
    return path.lastIndexOf(u'/') + 1;
}

qsizetype extensionStart(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot >= nameStart(fileName) ? dot : -1;
}

int twoDigits(QStringView text, qsizetype at)
{
    const QChar a = text.at(at);
    const QChar b = text.at(at + 1);
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
        return -1;
    return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
}

// Whether a copy in the folder may be restored: it, and a link that names
// it, belong to this user, root or the server's account (`server`, -1 when
// not known).
bool trustedCopy(const QString &path, uid_t server)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    struct stat file {};
    const auto trusted = [server](uid_t uid) {
        return SharedFolder::trustedOwner(uid) || (server != uid_t(-1) && uid == server);
    };
    return ::lstat(name.constData(), &link) == 0 && trusted(link.st_uid) &&
           ::stat(name.constData(), &file) == 0 && trusted(file.st_uid);
}

// Of the day-of-week copies among `entries` (base, a blank, one of the
// locale's short day names, extension), the one written last; empty for none.
QString newestDayCopy(const QDir &search, const QStringList &entries, const QString &base,
                      const QString &ext, const QLocale &locale, uid_t server,
                      QStringList *passedOver)
{
    QStringList dayNames;
    const QDate monday(2026, 12, 7);
    for (int day = 0; day < 7; ++day)
        dayNames.append(base + u' ' + locale.toString(monday.addDays(day), u"ddd"_s) + ext);
    QString newest;
    QDateTime newestTime;
    std::vector<std::pair<QString, QDateTime>> others;
    for (const QString &entry : entries) {
        if (!dayNames.contains(entry))
            continue;
        const QFileInfo file(search.filePath(entry));
        if (!file.isFile())
            continue;
        const QDateTime written = file.lastModified();
        if (!trustedCopy(file.filePath(), server)) {
            others.emplace_back(file.filePath(), written);
            continue;
        }
        if (newest.isEmpty() || written > newestTime) {
            newest = entry;
            newestTime = written;
        }
    }
    for (const auto &[path, written] : others) {
        if (passedOver && (newest.isEmpty() || written > newestTime))
            passedOver->append(path);
    }
    return newest;
}

} // namespace

QString folder(const TDBInfo &info)
{
    const QString &dir = info.BackupDir;
    if (dir.isEmpty() || dir.endsWith(u'/') || dir.endsWith(u'\\'))
        return dir;
    return dir + u'/';
}

QString baseName(const QString &fileName)
{
    const qsizetype dot = extensionStart(fileName);
    return dot < 0 ? fileName : fileName.left(dot);
}

QString extension(const QString &fileName)
{
    const qsizetype dot = extensionStart(fileName);
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? u"/"_s : path.left(slash);
}

QString makeName(const TDBInfo &info, const QDateTime &now, const QLocale &locale)
{
    const QString base = baseName(info.BackupFile);
    const QString ext = extension(info.BackupFile);
    if (info.AddDateTime)
        return folder(info) + base + u' ' + now.toString(QString::fromUtf16(StampFormat)) + ext;
    if (info.AddDayOfWeek)
        return folder(info) + base + u' ' + locale.toString(now.date(), u"ddd"_s) + ext;
    return folder(info) + info.BackupFile;
}

QDateTime stampDate(QStringView stamp)
{
    if (stamp.size() != StampLength || stamp.at(2) != u'-' || stamp.at(5) != u'-' ||
        stamp.at(8) != u' ' || stamp.at(11) != u'-')
        return QDateTime();
    const int day = twoDigits(stamp, 0);
    const int month = twoDigits(stamp, 3);
    const int year = twoDigits(stamp, 6);
    const int hour = twoDigits(stamp, 9);
    const int minute = twoDigits(stamp, 12);
    if (day < 0 || month < 0 || year < 0 || hour < 0 || minute < 0)
        return QDateTime();
    const QDate date(2000 + year, month, day);
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // A stamp names a wall-clock moment; kept free of any time zone so that
    // a daylight-saving gap cannot make a real stamp unreadable.
    return QDateTime(date, time, Qt::UTC);
}

QDateTime fileDate(const QString &fileName, const QString &base)
{
    if (fileName.isEmpty())
        return QDateTime();
    const QString name = baseName(fileName.mid(nameStart(fileName)));
    if (!base.isNull()) {
        const QString lead = base + u' ';
        if (!name.startsWith(lead))
            return QDateTime();
        return stampDate(QStringView(name).mid(lead.size()));
    }
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    if (words.size() < 3)
        return QDateTime();
    return stampDate(QString(words.at(words.size() - 2) + u' ' + words.last()));
}

bool isDatedName(const QString &name, const QString &base, const QString &ext)
{
    if (name.size() != base.size() + 1 + StampLength + ext.size() || !name.startsWith(base) ||
        !name.endsWith(ext) || name.at(base.size()) != u' ')
        return false;
    const QStringView stamp = QStringView(name).mid(base.size() + 1, StampLength);
    return stamp.at(2) == u'-' && stamp.at(5) == u'-' && stamp.at(8) == u' ' &&
           stamp.at(11) == u'-';
}

QString newestName(const QStringList &names, const QString &base)
{
    QString best;
    QDateTime bestDate;
    for (const QString &name : names) {
        const QDateTime date = fileDate(name, base);
        const bool better =
            best.isNull() ||
            std::tuple(date.isValid(), date.isValid() ? date.toMSecsSinceEpoch() : 0, name) >
                std::tuple(bestDate.isValid(),
                           bestDate.isValid() ? bestDate.toMSecsSinceEpoch() : 0, best);
        if (better) {
            best = name;
            bestDate = date;
        }
    }
    return best;
}

QString findLast(const TDBInfo &info, const QDate &today, const QLocale &locale,
                 QStringList *passedOver, const QString &serverFile)
{
    const QString dir = folder(info);
    const QString base = baseName(info.BackupFile);
    const QString ext = extension(info.BackupFile);
    if (info.RestoreLast) {
        const QString databaseFile = serverFile.isEmpty() ? info.Database : serverFile;
        struct stat database {};
        const uid_t server =
            QFileInfo(databaseFile).isAbsolute() &&
                    ::stat(QFile::encodeName(databaseFile).constData(), &database) == 0
                ? database.st_uid
                : uid_t(-1);
        const QDir search(dir.isEmpty() ? u"."_s : dir);
        QStringList dated;
        const QStringList entries =
            search.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString &entry : entries) {
            if (isDatedName(entry, base, ext))
                dated.append(entry);
        }
        // Newest first; another's copy is named and passed over.
        QString newest;
        while (!dated.isEmpty()) {
            const QString candidate = newestName(dated, base);
            if (trustedCopy(search.filePath(candidate), server)) {
                newest = candidate;
                break;
            }
            if (passedOver)
                passedOver->append(dir + candidate);
            dated.removeAll(candidate);
        }
        if (newest.isEmpty())
            newest = newestDayCopy(search, entries, base, ext, locale, server, passedOver);
        return dir + (newest.isEmpty() ? info.BackupFile : newest);
    }
    return unlistedLast(info, today, locale);
}

QString unlistedLast(const TDBInfo &info, const QDate &today, const QLocale &locale)
{
    if (info.AddDayOfWeek && !info.RestoreLast)
        return folder(info) + baseName(info.BackupFile) + u' ' + locale.toString(today, u"ddd"_s) +
               extension(info.BackupFile);
    return folder(info) + info.BackupFile;
}

QString restoreFilter(const TDBInfo &info)
{
    const QString ext = extension(info.BackupFile);
    QString filter;
    if (!ext.isEmpty())
        filter = u"Мои файлы резервных копий (*"_s + ext + u")|*"_s + ext + u'|';
    return filter + u"Файлы резервных копий|*.fbk;*.gbk;*.ibk|Все файлы|*.*"_s;
}

bool isBackupCopy(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    // The header record of the server's backup format, then the attribute
    // of the format's version.
    const QByteArray head = file.read(2);
    return head.size() == 2 && head.at(0) == 0 && head.at(1) == 2;
}

QString absolutePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.startsWith(u'\\') ||
        (path.size() > 2 && path.at(0).isLetter() && path.at(1) == u':' &&
         (path.at(2) == u'\\' || path.at(2) == u'/')))
        return path;
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool writableFolder(const QString &folder)
{
    return ::access(QFile::encodeName(folder.isEmpty() ? u"."_s : folder).constData(),
                    W_OK | X_OK) == 0;
}

bool makeFolderOf(const QString &path)
{
    const QString dir = folderPart(path);
    if (dir.isEmpty())
        return true;
    return QDir().mkpath(dir);
}

QString makeTemporaryFile()
{
    QTemporaryFile file(QDir::tempPath() + u"/velmo-XXXXXX.fbk"_s);
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    return file.fileName();
}

} // namespace BackupFiles

namespace {

const QString StagedMark = u".~velmo-"_s;
constexpr qsizetype StagedDigits = 16;
// The longest name a file may have: the staged name and its lock file's
// ("<staged>.lock") must both stay within it, whatever the target's name.
constexpr qsizetype NameMax = NAME_MAX;
constexpr qsizetype StagedTail = 8 /* StagedMark */ + StagedDigits + 5 /* ".lock" */;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isHexDigit(QChar c)
{
    return c.isDigit() || (c >= u'a' && c <= u'f');
}

// The part of the target's name that starts its staged names: the whole name,
// or as much of it as leaves room for the rest, cut between characters.
QString stagedStem(const QString &targetName)
{
    if (QFile::encodeName(targetName).size() + StagedTail <= NameMax)
        return targetName;
    QString stem;
    for (qsizetype i = 0; i < targetName.size();) {
        const qsizetype step =
            targetName.at(i).isHighSurrogate() && i + 1 < targetName.size() ? 2 : 1;
        const QString longer = stem + targetName.mid(i, step);
        if (QFile::encodeName(longer).size() + StagedTail > NameMax)
            break;
        stem = longer;
        i += step;
    }
    return stem;
}

// Whether this process belongs to group `gid`.
bool inGroup(gid_t gid)
{
    if (gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(std::size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) !=
           groups.begin() + std::max(got, 0);
}

} // namespace

TStagedBackup::TStagedBackup(const QString &target, const QString &serverFile)
    : m_target(target)
    , m_serverFile(serverFile)
    , m_writeName(freshName())
{
    // A program ended by force must not leave half a copy behind.
    SignalWatch::addTransientFile(m_writeName);
}

TStagedBackup::~TStagedBackup()
{
    if (!m_done)
        discard();
    closeFile();
}

QString TStagedBackup::freshName() const
{
    // Beside the target, so that the final rename stays on one file system.
    const QString folder = BackupFiles::folderPart(m_target);
    const QString stem = stagedStem(m_target.mid(m_target.lastIndexOf(u'/') + 1));
    const QString start =
        folder.isEmpty() ? stem : (folder.endsWith(u'/') ? folder : folder + u'/') + stem;
    QString name;
    do {
        name = start + StagedMark +
               u"%1"_s.arg(QRandomGenerator::global()->generate64(), StagedDigits, 16,
                           QLatin1Char('0'));
    } while (QFileInfo(name).isSymLink() || QFileInfo::exists(name) ||
             QFileInfo::exists(TStagedLock::lockName(name)));
    return name;
}

bool TStagedBackup::isStagedName(const QString &fileName, const QString &targetName)
{
    const QString stem = stagedStem(targetName);
    if (fileName.size() != stem.size() + StagedMark.size() + StagedDigits ||
        !fileName.startsWith(stem) ||
        QStringView(fileName).mid(stem.size(), StagedMark.size()) != StagedMark)
        return false;
    for (const QChar c : QStringView(fileName).right(StagedDigits)) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

void TStagedBackup::giveServerAccess(int fd) const
{
    // The server writes the copy, and reads it back for a restore. While it
    // writes, nobody else may read it; where the server's account is not
    // known, other users may write it but never read it.
    struct stat server {};
    const bool known = !m_serverFile.isEmpty() &&
                       ::stat(QFile::encodeName(m_serverFile).constData(), &server) == 0;
    if (known && server.st_uid == ::geteuid()) {
        ::fchmod(fd, 0600);
    } else if (known && ::geteuid() == 0 && ::fchown(fd, server.st_uid, server.st_gid) == 0) {
        ::fchmod(fd, 0600);
    } else if (known && inGroup(server.st_gid) && ::fchown(fd, uid_t(-1), server.st_gid) == 0) {
        ::fchmod(fd, 0660);
    } else {
        ::fchmod(fd, 0622);
    }
}

bool TStagedBackup::ownsWriteName() const
{
    const SharedFolder::FileIdentity made = SharedFolder::identityOfOpen(m_fd);
    return made.exists && SharedFolder::stillStandsFor(m_writeName, made);
}

bool TStagedBackup::prepare(QString *error)
{
    const QFileInfo target(m_target);
    const QDir folder = target.absoluteDir();
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        QString staged;
        if (TStagedLock::isLockName(name, &staged) && isStagedName(staged, target.fileName()))
            TStagedLock::removeIfAbandoned(folder.filePath(staged));
    }

    // This run's own before the server writes; that it can be made shows
    // that files can be created in the folder.
    QString reason;
    if (!m_lock.acquire(m_writeName, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    SignalWatch::addTransientFile(TStagedLock::lockName(m_writeName));

    // The staged file is made under a name of its own, exclusively and
    // without following a link, and renamed to the staged name: that shows
    // that the final rename will work, and a link that another user put at
    // the staged name meanwhile is replaced, never written through.
    const QString made = freshName();
    const int fd = SharedFolder::createExclusive(made, 0600);
    if (fd < 0) {
        reason = u"Не могу создать файл в папке \"%1\": %2"_s.arg(
            QDir::toNativeSeparators(folder.path()), systemError());
    } else if (std::rename(QFile::encodeName(made).constData(),
                           QFile::encodeName(m_writeName).constData()) != 0) {
        reason = u"Не могу переименовать файл в папке \"%1\": %2"_s.arg(
            QDir::toNativeSeparators(folder.path()), systemError());
        ::unlink(QFile::encodeName(made).constData());
        ::close(fd);
    } else {
        giveServerAccess(fd);
        m_fd = fd;
        return true;
    }
    releaseLock();
    if (error)
        *error = reason;
    return false;
}

bool TStagedBackup::commit(QString *error)
{
    m_done = true;
    SignalWatch::removeTransientFile(m_writeName);
    QString reason;
    if (!ownsWriteName()) {
        // Whatever is there now is not what this run made: it is neither put
        // in the target's place nor removed.
        reason = u"файл \"%1\", в который сервер записывал копию, подменён или удалён."_s.arg(
            m_writeName);
    } else {
        // As the server's own overwrite would leave it: the old copy's owner,
        // group and mode; a new copy stays the server's, readable by others
        // as the server's copies are.
        struct stat old {};
        struct stat made {};
        if (::lstat(QFile::encodeName(m_target).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
            SharedFolder::giveOwnerAndMode(m_fd, SharedFolder::identityOf(old));
            // An owner this user may not give (the server's own copy): the
            // old owner, likely the server that reads the copy back, keeps
            // its right to read it.
            if (::fstat(m_fd, &made) == 0 && made.st_uid != old.st_uid)
                ::fchmod(m_fd, (made.st_mode & 0777) | 0044);
        } else {
            ::fchmod(m_fd, 0644);
        }
        // rename() replaces the old copy in one step: there is no moment in
        // which neither the old nor the new copy exists.
        if (std::rename(QFile::encodeName(m_writeName).constData(),
                        QFile::encodeName(m_target).constData()) != 0) {
            reason = systemError();
            ::unlink(QFile::encodeName(m_writeName).constData());
        }
    }
    closeFile();
    releaseLock();
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Не могу заменить файл \"%1\": %2"_s.arg(m_target, reason);
    return false;
}

void TStagedBackup::discard()
{
    m_done = true;
    // Only the file this run made: another user's file put there stays.
    if (ownsWriteName())
        ::unlink(QFile::encodeName(m_writeName).constData());
    closeFile();
    SignalWatch::removeTransientFile(m_writeName);
    releaseLock();
}

void TStagedBackup::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void TStagedBackup::releaseLock()
{
    if (!m_lock.held())
        return;
    m_lock.release();
    SignalWatch::removeTransientFile(TStagedLock::lockName(m_writeName));
}
