#include "serverfolder.h"

#include "dbthread.h"
#include "failurereason.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibparams.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>


using namespace Qt::Literals::StringLiterals;

namespace {

// The server's own separator, as the folder is written: a Windows server's
// paths carry backslashes only.
QChar separatorOf(const QString &folder)
{
    return folder.contains(u'\\') && !folder.contains(u'/') ? u'\\' : u'/';
}

QString withoutTrailingSeparators(QString folder, QChar separator)
{
    while (folder.size() > 1 && folder.endsWith(separator) &&
           !(folder.size() == 3 && folder.at(1) == u':'))
        folder.chop(1);
    return folder;
}

// The folder above `folder`; empty at a root.
QString parentOf(const QString &folder, QChar separator)
{
    const qsizetype cut = folder.lastIndexOf(separator);
    if (cut < 0 || folder.size() <= 1 || (folder.size() == 3 && folder.at(1) == u':'))
        return QString();
    if (cut == 0)
        return QString(separator);
    if (cut == 2 && folder.at(1) == u':')
        return folder.left(3);
    return folder.left(cut);
}

// What the server did with a tiny database in a folder: made it, and the
// file shows here or not; could not make the file there (a folder it does
// not have, or may not write); refused otherwise.
enum class Outcome { Seen, NotSeen, CannotCreate, Refused, NoAnswer };

// One tiny database in `folder` on the server; whether its file shows here.
Outcome probe(const QString &server, const QString &password, const QString &folder,
              QChar separator, QString *reason)
{
    const QString name =
        u".velmo-probe-%1%2.fdb"_s
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = folder.endsWith(separator) ? folder + name : folder + separator + name;
    Outcome outcome = Outcome::NotSeen;
    RunOffThread([&] {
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
            // Over the network the server sends the system's reason as
            // text only: a missing folder and a forbidden one look alike.
            if (error.isUnreachable() || error.ibErrorCode() == isc_login)
                outcome = Outcome::NoAnswer;
            else if (error.ibErrorCode() == isc_io_error)
                outcome = Outcome::CannotCreate;
            else
                outcome = Outcome::Refused;
            if (reason)
                *reason = FailureReason(error);
            return;
        } catch (const std::exception &error) {
            // No client library, or a parameter it does not take.
            outcome = Outcome::NoAnswer;
            if (reason)
                *reason = FailureReason(error);
            return;
        }
        // The name is new and random: a file of that name here is the
        // server's own, not a namesake.
        const bool seen = QDir::isAbsolutePath(path) && QFileInfo(path).isFile();
        try {
            database.DropDatabase();
        } catch (const std::exception &) {
            // Gone with the connection or not: it is a few pages, and its
            // name tells what it was.
        }
        outcome = seen ? Outcome::Seen : Outcome::NotSeen;
        if (!seen && reason)
            *reason = u"Папка \"%1\" сервера не видна на этом компьютере."_s.arg(folder);
    });
    return outcome;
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
    if (server.trimmed().isEmpty())
        return TServerFolderSight::Seen;
    const QChar separator = separatorOf(folder);
    QString candidate = withoutTrailingSeparators(folder, separator);
    if (candidate.isEmpty()) {
        if (reason)
            *reason = u"Папка на сервере не задана."_s;
        return TServerFolderSight::NotSeen;
    }
    // Where the server cannot make the file, the folders above are tried
    // until one takes it. When that one is seen here, this machine's view
    // below it is the server's: a folder that exists here refused the file
    // (the server may not write it), and one that does not exist is missing
    // on both sides, so this machine may make it.
    QStringList refused;
    QString firstReason;
    for (int depth = 0; depth < 256; ++depth) {
        QString why;
        switch (probe(server, password, candidate, separator, &why)) {
        case Outcome::Seen:
            for (const QString &folderBelow : std::as_const(refused)) {
                if (QFileInfo::exists(folderBelow)) {
                    if (reason)
                        *reason = firstReason;
                    return TServerFolderSight::NotSeen;
                }
            }
            return TServerFolderSight::Seen;
        case Outcome::NotSeen:
        case Outcome::Refused:
            if (reason)
                *reason = why;
            return TServerFolderSight::NotSeen;
        case Outcome::NoAnswer:
            if (reason)
                *reason = why;
            return TServerFolderSight::NoAnswer;
        case Outcome::CannotCreate:
            break;
        }
        if (firstReason.isEmpty())
            firstReason = why;
        refused.append(candidate);
        candidate = parentOf(candidate, separator);
        if (candidate.isEmpty())
            break;
    }
    if (reason)
        *reason = firstReason;
    return TServerFolderSight::NotSeen;
}
