/*
 * Finds the running program's own file once per process and hands that answer to every caller. It
 * reads /proc/self/exe. When those bytes survive Qt's file-name encoding unchanged, the path is
 * used as it is. Otherwise the folder is opened as an O_PATH descriptor, and the path is rebuilt
 * as "/proc/self/fd/N/name", with the folder's readable form kept for displayName. A failure
 * leaves an empty path and a refusal text.
 */
#include "programfile.h"

#include "common/systemerror.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Located
{
    QString path;
    QString refusal;
    QString folderPrefix; // "/proc/self/fd/N" when the folder is reached that way
    QString folderShown;  // then: the folder's name as the user reads it
};

// True only when the bytes survive a decode and re-encode unchanged; otherwise a QString built
// from them would name other bytes.
bool decodes(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

QString shown(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QChar::ReplacementCharacter, u'?');
    return text;
}

Located locate()
{
    Located located;
    QByteArray bytes(PATH_MAX, Qt::Uninitialized);
    // readlink writes no terminating zero, so the returned size is what cuts the buffer below.
    const ssize_t size = ::readlink("/proc/self/exe", bytes.data(), std::size_t(bytes.size()));
    if (size <= 0) {
        // No /proc: Qt's own answer, whatever it is worth.
        located.path = QCoreApplication::applicationFilePath();
        if (located.path.isEmpty())
            located.refusal = u"Не удалось определить, где находится файл программы: %1"_s.arg(
                SystemErrorText(errno));
        return located;
    }
    bytes.truncate(qsizetype(size));
    if (decodes(bytes)) {
        located.path = QFile::decodeName(bytes);
        return located;
    }
    // For "/a/velmo" the slash is at 2, giving folder "/a" and name "velmo"; for "/velmo" it is at
    // 0, so the folder becomes "/".
    const qsizetype slash = bytes.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? bytes.left(slash) : QByteArray("/");
    const QByteArray name = bytes.mid(slash + 1);
    if (!decodes(name)) {
        located.refusal =
            u"Имя файла программы \"%1\" не в кодировке UTF-8, и файлы рядом с ней (настройки, "
            "журнал) нельзя назвать. Переименуйте файл программы."_s.arg(shown(name));
        return located;
    }
    // Kept open for the life of the process.
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        located.refusal = u"Не открывается папка программы \"%1\": %2"_s.arg(
            shown(folder), SystemErrorText(errno));
        return located;
    }
    located.folderPrefix = u"/proc/self/fd/%1"_s.arg(fd);
    located.folderShown = shown(folder);
    located.path = located.folderPrefix + u'/' + QFile::decodeName(name);
    return located;
}

const Located &located()
{
    // A function-local static is built on first call only; the descriptor opened inside it is
    // never closed.
    static const Located once = locate();
    return once;
}

} // namespace

namespace ProgramFile {

QString path()
{
    return located().path;
}

QString refusal()
{
    return located().refusal;
}

QString displayName(const QString &file)
{
    const Located &where = located();
    // With prefix "/proc/self/fd/7", "/proc/self/fd/7/x.log" becomes folderShown plus "/x.log";
    // the added '/' keeps "/proc/self/fd/70/..." from matching.
    if (where.folderPrefix.isEmpty() || !file.startsWith(where.folderPrefix + u'/'))
        return file;
    return where.folderShown + file.mid(where.folderPrefix.size());
}

} // namespace ProgramFile
