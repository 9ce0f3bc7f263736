/*
 * These helpers read the shared fixture server's description once, from the file named by
 * VELMO_TEST_SERVER, and build connection texts, fresh database paths and isql runs from it.
 * info() caches the parsed Info for the whole process, and its first call also removes ISC_USER
 * and ISC_PASSWORD from this process's environment. runTool and headlessEnvironment strip those
 * variables from children's environments too. PrivateServer drives scripts/fbserver.sh to start
 * and stop a server of a test's own, parsing its output lines the way readInfo parses the fixture
 * file. hidingFolders only builds an unshare command line; it starts nothing itself.
 */
#include "testserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace TestServer {

namespace {

Info readInfo()
{
    // Missing credentials must never be filled in behind our back.
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");

    Info result;
    const QString envFile = qEnvironmentVariable("VELMO_TEST_SERVER");
    QFile file(envFile);
    // With no variable, or a file that cannot be read, the Info stays at its defaults, so valid is
    // false and VELMO_REQUIRE_SERVER fails the test.
    if (envFile.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // An indexOf result of -1 means the line has no '=' and 0 means its key is empty; both
        // lines are skipped. Unknown keys are ignored, and a repeated key overwrites the earlier
        // value.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == "FB_HOST"_L1)
            result.host = value;
        else if (key == "FB_PORT"_L1)
            result.port = value.toInt();
        else if (key == "FB_USER"_L1)
            result.user = value;
        else if (key == "FB_PASSWORD"_L1)
            result.password = value;
        else if (key == "FB_DIR"_L1)
            result.dir = value;
        else if (key == "FB_DATA"_L1)
            result.dataDir = value;
    }
    // A missing user or dir does not affect valid. For example, 'FB_PORT=x' gives toInt 0, which
    // leaves valid false.
    result.valid = !result.host.isEmpty() && result.port > 0 && !result.password.isEmpty()
                   && !result.dataDir.isEmpty();
    return result;
}

} // namespace

const Info &info()
{
    // A function-local static, so readInfo runs once, on the first call, and every later call
    // returns the same object.
    static const Info value = readInfo();
    return value;
}

QString serverText()
{
    return u"%1/%2"_s.arg(info().host).arg(info().port);
}

QString connectionString(const QString &path)
{
    return serverText() + u':' + path;
}

QString serviceName()
{
    return serverText() + u":service_mgr"_s;
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
// socket never listens and is closed before returning. The result is 0 when socket, bind or
// getsockname fails.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString freshPath(const QString &prefix, const QString &extension)
{
    // The atomic counter keeps paths apart between threads, and the pid keeps them apart between
    // processes. For example, dataDir /d, prefix a, pid 42 and n 0 give /d/a-42-0.fdb.
    static QAtomicInt counter;
    const int n = counter.fetchAndAddRelaxed(1);
    QString path = u"%1/%2-%3-%4.%5"_s.arg(info().dataDir, prefix)
                       .arg(QCoreApplication::applicationPid())
                       .arg(n)
                       .arg(extension);
    // Any file left at that path is removed, so the caller starts without one.
    QFile::remove(path);
    return path;
}

int runTool(const QString &program, const QStringList &arguments, QString *output,
            const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"ISC_USER"_s);
    env.remove(u"ISC_PASSWORD"_s);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Returns -1 when the program has not started within 10 s.
    if (!process.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    // The write channel is closed even with no input, so a tool that reads standard input sees its
    // end and does not wait for more.
    process.closeWriteChannel();
    process.waitForFinished(600000);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // A crash gives -1 instead of a meaningless exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int runIsql(const QString &databasePath, const QString &sql, QString *output)
{
    // The '-ch UTF8' option matches the UTF-8 encoding of the SQL written in and the decoding of
    // the output read back.
    return runTool(u"isql-fb"_s,
                   {u"-q"_s, u"-user"_s, info().user, u"-password"_s, info().password,
                    u"-ch"_s, u"UTF8"_s, connectionString(databasePath)},
                   output, sql.toUtf8());
}

QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s,
                                u"ISC_USER"_s, u"ISC_PASSWORD"_s})
        env.remove(name);
    return env;
}

bool canHideFolders(QString *reason)
{
    // A process that is not root is refused at once. A root process tries a tmpfs mount over /mnt
    // in a throwaway namespace and, when that fails, reports the tool's output.
    if (::geteuid() != 0) {
        if (reason)
            *reason = u"hiding the server's folders needs root (mount namespaces)"_s;
        return false;
    }
    QString output;
    if (runTool(u"unshare"_s, {u"-m"_s, u"sh"_s, u"-c"_s, u"mount -t tmpfs tmpfs /mnt"_s},
                &output) != 0) {
        if (reason)
            *reason = u"mount namespaces are not allowed here: "_s + output.trimmed();
        return false;
    }
    return true;
}

QPair<QString, QStringList> hidingFolders(const QStringList &folders, const QString &program,
                                          const QStringList &arguments,
                                          const QList<QPair<QString, QString>> &planted)
{
    // unshare makes the new namespace's mounts private: nothing reaches the
    // rest of the machine.
    const QString script =
        u"n=$1; shift; while [ \"$n\" -gt 0 ]; do mount -t tmpfs tmpfs \"$1\" || exit 97; "
        "shift; n=$((n - 1)); done; "
        "n=$1; shift; while [ \"$n\" -gt 0 ]; do mkdir -p \"$(dirname \"$2\")\" && "
        "cp \"$1\" \"$2\" || exit 98; shift 2; n=$((n - 1)); done; exec \"$@\""_s;
    // After the script come $0 ('sh'), the folder count and the folders, the planted count and the
    // source/destination pairs, then the program and its arguments, which the script execs. For
    // example, folders {/a}, planted {(s,d)} and program p give: sh 1 /a 1 s d p. A failed mount
    // exits 97 and a failed copy exits 98.
    QStringList all{u"-m"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, QString::number(folders.size())};
    all += folders;
    all.append(QString::number(planted.size()));
    for (const auto &[source, destination] : planted)
        all << source << destination;
    all.append(program);
    all += arguments;
    return {u"unshare"_s, all};
}

PrivateServer::~PrivateServer()
{
    stop();
}

bool PrivateServer::start(const QString &dir, const QString &extraConf, QString *error)
{
    // Any server this object already runs is stopped first. Success needs the script to finish
    // within 120 s with exit code 0.
    stop();
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"FB_EXTRA_CONF"_s, extraConf);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(qEnvironmentVariable("VELMO_SOURCE_DIR") + u"/scripts/fbserver.sh"_s,
                 {u"start"_s, dir});
    const bool ran = script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
                     script.exitCode() == 0;
    const QString output = QString::fromUtf8(script.readAll());
    if (!ran) {
        if (error)
            *error = output;
        return false;
    }
    // m_dir is set as soon as the script succeeds, so stop() and the destructor still stop the
    // server when the output lacks a port or a password.
    m_dir = dir;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u'=', 0, 0);
        // section takes everything after the first '=', so a value that contains '=' survives
        // whole.
        const QString value = line.section(u'=', 1).trimmed();
        if (name == u"FB_PORT"_s)
            m_port = value.toInt();
        else if (name == u"FB_PASSWORD"_s)
            password = value;
        else if (name == u"FB_DATA"_s)
            dataDir = value;
    }
    return m_port > 0 && !password.isEmpty();
}

void PrivateServer::stop()
{
    // Only a server this object started is stopped, which makes repeated calls and the
    // destructor's call do nothing otherwise.
    if (m_dir.isEmpty())
        return;
    QProcess script;
    script.start(qEnvironmentVariable("VELMO_SOURCE_DIR") + u"/scripts/fbserver.sh"_s,
                 {u"stop"_s, m_dir});
    script.waitForFinished(60000);
    // m_dir is cleared whether or not the script finished within 60 s.
    m_dir.clear();
}

QString PrivateServer::serverText() const
{
    return u"127.0.0.1/%1"_s.arg(m_port);
}

int PrivateServer::runIsql(const QString &databasePath, const QString &sql, QString *output) const
{
    // Connects as SYSDBA with the password printed by the start script, through this server's own
    // port.
    return runTool(u"isql-fb"_s,
                   {u"-q"_s, u"-b"_s, u"-user"_s, u"SYSDBA"_s, u"-password"_s, password,
                    serverText() + u':' + databasePath},
                   output, sql.toUtf8());
}

} // namespace TestServer
