#include "backuptarget.h"

#include "config/dbinfo.h"
#include "db/stagedrestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace BackupTarget {

namespace {

// More links in a row than any real chain has: they go round in a circle.
constexpr int MaxHops = 40;

bool isLocalPath(const QString &path)
{
    return path.startsWith(u'/');
}

// The path with the links of its last name followed to their end; false
// when they go round in a circle.
bool followLinks(const QString &path, QString *end)
{
    QFileInfo info(path);
    int hops = 0;
    while (info.isSymLink()) {
        if (++hops > MaxHops)
            return false;
        info.setFile(info.symLinkTarget());
    }
    *end = hops == 0 ? path : QDir::cleanPath(info.absoluteFilePath());
    return true;
}

// The path with every link in it followed: the file's own real path when it
// exists, else its folder's real path and its name.
QString realPath(const QString &path)
{
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty())
        return real;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : QDir(folder).filePath(info.fileName());
}

// Whether both paths name one file that exists on this machine.
bool sameFileHere(const QString &a, const QString &b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool sameFile(const QString &target, const QString &database)
{
    if (database.isEmpty())
        return false;
    if (!isLocalPath(target) || !isLocalPath(database))
        return target == database; // a path of another system, told as it is
    return QDir::cleanPath(target) == QDir::cleanPath(database) ||
           realPath(target) == realPath(database) || sameFileHere(target, database);
}

} // namespace

TResolved resolve(const QString &target, const QString &databaseFile)
{
    TResolved result;
    result.file = target;
    if (isLocalPath(target) && !followLinks(target, &result.file)) {
        result.refusal = u"Файл \"%1\" — символическая ссылка, которая ведет по кругу: "
                         "копию некуда записать."_s.arg(target);
        return result;
    }
    if (sameFile(result.file, databaseFile) || sameFile(target, databaseFile))
        result.refusal = u"Файл \"%1\" — это файл самой базы данных (\"%2\"): копия заменила бы "
                         "базу данных. Укажите для резервной копии другой файл."_s
                             .arg(target, databaseFile);
    return result;
}

TResolved check(const TDBInfo &info, const QString &target)
{
    QString databaseFile;
    try {
        const TStagedRestore server(info.Server, info.Protocol, info.Database,
                                    info.GetPassword());
        databaseFile = server.realFile(server.look().file);
    } catch (const std::exception &) {
        // A stored password that does not decode: the backup itself says so.
    }
    if (databaseFile.isEmpty() && isLocalPath(info.Database))
        databaseFile = info.Database;
    return resolve(target, databaseFile);
}

} // namespace BackupTarget
