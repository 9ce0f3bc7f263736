#pragma once

#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the private Firebird server of the test fixture listens. Server tests
// call requireServer() first; it fails the test (never skips) when the fixture
// did not start a server.
namespace TestServer {

struct Info
{
    QString host;     // 127.0.0.1
    int port = 0;
    QString user;     // SYSDBA
    QString password;
    QString dir;      // the server's folder
    QString dataDir;  // a folder the server may write
    bool valid = false;
};

const Info &info();

// "127.0.0.1/PORT": the host text as a description stores it.
QString serverText();
// "127.0.0.1/PORT:path"
QString connectionString(const QString &path);
// "127.0.0.1/PORT:service_mgr"
QString serviceName();
// A fresh path in the data folder: <dataDir>/<prefix>-<n>.<ext>
QString freshPath(const QString &prefix, const QString &extension = QStringLiteral("fdb"));

// A port on this host where nothing listens (taken from the system, then
// freed): a server there refuses at once, without a login attempt that the
// real server would count against its delay for failed logins. 0 when none
// could be had.
int closedPort();

// Runs a program of the server's tools with the fixture's environment and
// returns its exit code; output (stdout and stderr together) in *output.
int runTool(const QString &program, const QStringList &arguments, QString *output = nullptr,
            const QByteArray &input = {});
// Runs SQL through isql-fb against a database as SYSDBA.
int runIsql(const QString &databasePath, const QString &sql, QString *output = nullptr);

// The environment of a program started as a scheduler starts it: no
// display, no credentials that the client library would fill in silently.
QProcessEnvironment headlessEnvironment();

// Whether this process may start a program that does not see some of the
// server's folders (root, with mount namespaces allowed); otherwise the
// reason, for a skip.
bool canHideFolders(QString *reason = nullptr);
// The command that runs `program` with `arguments` in a mount namespace of
// its own where each of `folders` is covered by an empty tmpfs: what a
// machine that does not share the server's disk sees. The server, outside,
// still uses the folders. Each of `planted` (source, destination) is then
// copied to where that machine has a file of its own. Returns the program
// to start and its arguments.
QPair<QString, QStringList> hidingFolders(const QStringList &folders, const QString &program,
                                          const QStringList &arguments,
                                          const QList<QPair<QString, QString>> &planted = {});

// A server of a test's own, for a test that configures it (FB_EXTRA_CONF
// lines for its firebird.conf, e.g. "DatabaseAccess = None"), started by
// scripts/fbserver.sh in a folder of its own and stopped when this goes.
class PrivateServer
{
public:
    PrivateServer() = default;
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // False (with the script's output in `error`) when it does not start.
    bool start(const QString &dir, const QString &extraConf, QString *error = nullptr);
    void stop();

    // "127.0.0.1/PORT"
    QString serverText() const;
    // Runs SQL through isql-fb against a database of this server as SYSDBA.
    int runIsql(const QString &databasePath, const QString &sql, QString *output = nullptr) const;

    QString password;
    QString dataDir;

private:
    QString m_dir;
    int m_port = 0;
};

} // namespace TestServer

#define VELMO_REQUIRE_SERVER()                                                                     \
    do {                                                                                           \
        if (!TestServer::info().valid)                                                             \
            QFAIL("the test server is not running: run this test through ctest (fixture fbserver)"); \
    } while (false)
