#include "scriptfile.h"

#include "systemerror.h"
#include "textcodec.h"

#include <QByteArray>
#include <QFile>
#include <QScopeGuard>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The kind of a file that is not a regular one, for the refusal.
QString kindOf(mode_t mode)
{
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"устройство"_s;
    if (S_ISFIFO(mode))
        return u"канал"_s;
    if (S_ISSOCK(mode))
        return u"сокет"_s;
    return u"не обычный файл"_s;
}

} // namespace

std::optional<QString> ReadScriptFile(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = u"Не задан файл сценария"_s;
        return std::nullopt;
    }
    const auto failed = [&](int code) {
        *error = u"Не могу прочитать файл сценария \"%1\": %2"_s.arg(path, SystemErrorText(code));
        return std::nullopt;
    };
    const auto refuse = [&](const QString &why) {
        *error = u"Файл сценария \"%1\" не читается: %2"_s.arg(path, why);
        return std::nullopt;
    };
    // Whether a file of that kind and size may be read; the refusal in
    // *error otherwise.
    const auto readable = [&](const struct stat &info) {
        if (S_ISDIR(info.st_mode))
            failed(EISDIR);
        else if (!S_ISREG(info.st_mode))
            refuse(u"это %1, а не файл с текстом"_s.arg(kindOf(info.st_mode)));
        else if (info.st_size > MaxScriptFileBytes)
            refuse(u"его размер %1 байт больше, чем может быть у сценария (%2 байт)"_s.arg(
                QString::number(qint64(info.st_size)), QString::number(MaxScriptFileBytes)));
        else
            return true;
        return false;
    };

    // Looked at before it is opened: opening a pipe would wait for a writer.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return failed(errno);
    if (!readable(info))
        return std::nullopt;
    // And once more what was opened, which may have been put in its place
    // meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return failed(errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0)
        return failed(errno);
    if (!readable(info))
        return std::nullopt;

    // Never more than the limit, also when the file grows while it is read.
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (got == 0)
            break;
        if (bytes.size() + got > MaxScriptFileBytes)
            return refuse(u"он больше, чем может быть сценарий (%1 байт)"_s.arg(
                QString::number(MaxScriptFileBytes)));
        bytes.append(buffer, qsizetype(got));
    }

    if (TextCodec::isValidUtf8(bytes) || !TextCodec::holdsUtf8Text(bytes))
        return TextCodec::decodeScript(bytes);
    // Text in UTF-8 beside bytes that are not: read either way, a part of
    // it would turn into other letters.
    qsizetype at = TextCodec::firstNonUtf8Byte(bytes);
    if (at < 0)
        at = 0;
    const qsizetype line = bytes.left(at).count('\n') + 1;
    *error = u"Файл сценария \"%1\" записан в разных кодировках: в нем есть текст в UTF-8, а "
             "в строке %2 стоит байт, который не является знаком UTF-8 (например, слово в "
             "кодировке windows-1251). Сохраните весь файл в кодировке UTF-8."_s
                 .arg(path)
                 .arg(line);
    return std::nullopt;
}
