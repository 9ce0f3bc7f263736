#pragma once

#include "platform/stagedlock.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

struct TDBInfo;

// The naming of backup copies: folder, base name, an optional stamp, and the
// extension of the description's file name, e.g. "/bk/base 05-12-26 14-07.fbk"
// (day-month-year hour-minute, 24-hour clock) or "/bk/base Fri.fbk" (the
// locale's short day name). Stamped names let several copies live side by
// side and the newest be found again.
namespace BackupFiles {

// Qt's format of the date-and-time stamp.
inline constexpr char16_t StampFormat[] = u"dd-MM-yy HH-mm";

// BackupDir with one "/" appended, unless it is empty or already ends in a
// separator ("/" or "\").
QString folder(const TDBInfo &info);
// The part of a file name before its extension, and the extension with its
// dot (empty when there is none). Only the name after the last "/" counts.
QString baseName(const QString &fileName);
QString extension(const QString &fileName);
// Everything before the last "/" of a path; empty when there is none.
QString folderPart(const QString &path);

// The name a new copy gets at `now`: the date-and-time stamp when
// AddDateTime is set (it wins over AddDayOfWeek), else the day name when
// AddDayOfWeek is set, else BackupFile as it is.
QString makeName(const TDBInfo &info, const QDateTime &now, const QLocale &locale = QLocale());

// The date and time of a stamp "dd-MM-yy HH-mm" (years 2000 + yy); an invalid
// value when the text is no such stamp or names no real moment (31-02,
// hour 24, minute 60).
QDateTime stampDate(QStringView stamp);
// The date and time a copy's name carries. With `baseName` the stamp is the
// text between that base name and the extension, so base names with blanks
// work; without it, the last two words before the extension. Invalid when
// there is none.
QDateTime fileDate(const QString &fileName, const QString &baseName = QString());

// Whether a name (without folder) has the shape of a dated copy: base, a
// blank, "??-??-?? ??-??", extension.
bool isDatedName(const QString &name, const QString &baseName, const QString &extension);
// Of the dated names, the one with the latest stamp; names whose stamp does
// not read rank below every readable one, and of equal stamps the greater
// name wins, so the folder's listing order plays no part. Empty for none.
QString newestName(const QStringList &names, const QString &baseName);

// The copy to offer for a restore: with RestoreLast the newest dated copy in
// the folder, or when there is none the day-of-week copy written last
// (folder + BackupFile when there is neither); else with AddDayOfWeek
// today's copy; else folder + BackupFile.
//
// Only copies this user, root or the server's account owns are taken (the
// server's account is the owner of the database's file where this machine
// sees it; `serverFile` names that file where the description gives an
// alias): the folder may be shared, and another user's copy, dated whenever
// that user liked, would replace the database with what that user chose.
// Such copies newer than the one taken go into `passedOver`.
QString findLast(const TDBInfo &info, const QDate &today = QDate::currentDate(),
                 const QLocale &locale = QLocale(), QStringList *passedOver = nullptr,
                 const QString &serverFile = QString());
// The copy to offer without looking into the folder, for a folder of the
// server that this machine does not see: with AddDayOfWeek (and without
// RestoreLast) today's copy, else folder + BackupFile.
QString unlistedLast(const TDBInfo &info, const QDate &today = QDate::currentDate(),
                     const QLocale &locale = QLocale());

// The masks of the restore dialog, in the "Name|mask|Name|mask" form: the
// description's own extension first when it has one, then the usual backup
// extensions and every file.
QString restoreFilter(const TDBInfo &info);

// Whether `path` may hold a backup copy: a file whose first bytes are those
// every copy the server writes begins with. A file that cannot be read here
// gets the benefit of the doubt (the server may see more than we do). A
// restore over an existing database drops it before it reads the copy, so
// a file that is plainly no copy must be refused before that.
bool isBackupCopy(const QString &path);

// A backup file's path as the server must get it, so that the server and
// this program's own checks look at the same file: a relative path is taken
// from the program's current folder. Paths that are absolute on any server's
// system ("/...", "C:\...", "\\host\...") stay as they are.
QString absolutePath(const QString &path);

// Whether this user may create and rename files in `folder` here.
bool writableFolder(const QString &folder);

// Creates the folder of `path` with every missing parent. A path without a
// folder needs none; true when the folder exists afterwards.
bool makeFolderOf(const QString &path);

// A new empty file with a unique name in the system's temporary folder, for
// a copy that only lives until it has been restored; empty when none could
// be made.
QString makeTemporaryFile();

} // namespace BackupFiles

// Where the server writes a new copy, so that an old copy of the same name
// survives a failed backup and a broken run never leaves a partial copy under
// the target's name: a fresh name beside the target,
// "<target>.~velmo-<16 hex digits>" (the target's name cut short where the
// file system's limit on a name needs it), which replaces the target only on
// commit(). The run owns it by the lock of "<staged>.lock" beside it (see
// TStagedLock), taken before the server writes. A staged copy that was not
// committed is removed when this goes away; one that a killed run left is
// removed by the next backup to the same target, since nobody holds its
// lock any more, never while its run lives, on any machine.
//
// The folder may be shared with other users: the staged file is made here,
// exclusively and without following a link, before the server writes into
// it, and it must still be that very file when it is renamed over the
// target; the new copy takes the old copy's owner, group and mode.
class TStagedBackup
{
public:
    // `serverFile` is a file of the server's own (its database), whose owner
    // is the account the server writes as; empty when none is known here.
    explicit TStagedBackup(const QString &target, const QString &serverFile = QString());
    ~TStagedBackup();
    TStagedBackup(const TStagedBackup &) = delete;
    TStagedBackup &operator=(const TStagedBackup &) = delete;

    // Whether `fileName` (without folder) is a staged copy of a target named
    // `targetName`.
    static bool isStagedName(const QString &fileName, const QString &targetName);

    // Before the server starts: removes the staged copies of this target
    // that nobody owns any more, takes the lock of this run's own, and makes
    // the staged file (which shows that files can be created and renamed in
    // the target's folder), open to the server's account. False with the
    // reason in `error` when that cannot be done; nothing else is touched
    // then.
    bool prepare(QString *error = nullptr);

    const QString &target() const { return m_target; }
    // The name to hand to the server.
    const QString &writeName() const { return m_writeName; }

    // Puts the written copy in place of the target in one atomic rename,
    // with the owner, group and mode of the copy it replaces. False with the
    // reason in `error` when that fails, or when the staged name no longer
    // names the file this run made; the old copy then stays and the new one
    // is removed.
    bool commit(QString *error = nullptr);
    // Removes what the server wrote; an old copy stays untouched.
    void discard();

private:
    QString freshName() const;
    void releaseLock();
    void closeFile();
    void giveServerAccess(int fd) const;
    bool ownsWriteName() const;

    QString m_target;
    QString m_serverFile;
    QString m_writeName;
    TStagedLock m_lock;
    // The staged file this run made, open until the end; -1 before.
    int m_fd = -1;
    bool m_done = false;
};
