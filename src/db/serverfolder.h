#pragma once

#include <QString>

#include <future>
#include <optional>

// Whether this machine sees a folder of the database server's own file
// system: proved, never guessed from the host name or from an error that
// could mean something else.
//
// The proof, where this user may write the folder here: an empty file with a
// random name is made in it, and the server is asked to read that file as a
// backup copy. "Not a valid copy" proves the server opened this very file;
// "cannot open" proves that the server's folder of that name is another
// (when the folders here let anybody reach the file). The server cannot
// refuse the question: reading a copy is never subject to its DatabaseAccess
// rule, and an empty file needs no space. The file is removed whatever the
// answer. Where this user may not write the folder, the server makes a tiny
// database with a random name there instead, this machine looks for its
// file, and the server drops it; a server that refuses that (DatabaseAccess,
// a folder it may not write, a full disk) proves nothing.
//
// A folder missing here is answered by its nearest ancestor that exists
// here: when that one is seen, the folder is missing on the server as well,
// and this machine may make it for the server.
//
// `server` is the host part of a description ("host", "host/port"; empty
// for the embedded engine, which runs in this process and sees what this
// machine sees), `folder` a path as the server sees it, `password` the
// plain SYSDBA password. On the interface thread the server's work runs off
// it, so windows stay live. `reason` gets why the folder is not seen, or why
// that cannot be told, for the log.
enum class TServerFolderSight {
    // Proved: this machine's folder of that path is the server's.
    Seen,
    // Proved: it is not (the path does not exist on one side, or the server
    // cannot open a file that lies there here).
    NotSeen,
    // No proof either way: the caller must work through the server alone
    // and must not rely on what lies under that path here.
    CannotTell,
    // The server could not be reached or refused the login: whatever the
    // caller meant to do there would fail the same way.
    NoAnswer,
};
TServerFolderSight LookAtServerFolder(const QString &server, const QString &password,
                                      const QString &folder, QString *reason = nullptr);
// Whether the answer is Seen.
bool SeesServerFolder(const QString &server, const QString &password, const QString &folder,
                      QString *reason = nullptr);

// The same look, begun at once on a thread of its own, for a caller that
// has other questions for the server meanwhile. The probe file is gone
// when this goes, whether or not the answer was asked for.
class TServerFolderLook
{
public:
    TServerFolderLook(const QString &server, const QString &password, const QString &folder);
    ~TServerFolderLook();
    TServerFolderLook(const TServerFolderLook &) = delete;
    TServerFolderLook &operator=(const TServerFolderLook &) = delete;

    const QString &folder() const { return m_folder; }
    // The answer, waited for on the interface thread's event queue.
    TServerFolderSight result(QString *reason = nullptr);

private:
    struct Result
    {
        TServerFolderSight sight = TServerFolderSight::CannotTell;
        QString reason;
    };
    QString m_folder;
    std::future<Result> m_answer;
    std::optional<Result> m_result;
};
