/*
 * Turns errno values and Qt's English file errors into Russian reasons. SystemErrorText maps errno
 * values to fixed texts. FileErrorText and DeviceErrorText first look for the errno behind a
 * device's errorString, matching its end against Qt's own phrases and then against the C library's
 * text for each code. Only when nothing matches do they fall back to the file's error kind or a
 * general reason.
 */
#include "systemerror.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

QString SystemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return u"нет прав доступа"_s;
    case ENOENT:
        return u"нет такого файла или каталога"_s;
    case ENOTDIR:
        return u"часть пути не является каталогом"_s;
    case EISDIR:
        return u"это каталог"_s;
    case ENOSPC:
        return u"на диске нет места"_s;
    case EDQUOT:
        return u"превышена дисковая квота"_s;
    case EROFS:
        return u"файловая система доступна только для чтения"_s;
    case EFBIG:
        return u"файл слишком велик"_s;
    case ENAMETOOLONG:
        return u"слишком длинное имя файла"_s;
    case EIO:
        return u"ошибка ввода-вывода"_s;
    case EMFILE:
    case ENFILE:
        return u"открыто слишком много файлов"_s;
    case EBUSY:
    case ETXTBSY:
        return u"файл занят"_s;
    case EEXIST:
        return u"файл уже существует"_s;
    case EXDEV:
        return u"файл нельзя перенести на другой диск переименованием"_s;
    case ELOOP:
        return u"слишком много символических ссылок в пути"_s;
    default:
        // The number stays next to the library's text because that text follows the process's
        // locale and may not be Russian.
        return u"системная ошибка %1 (%2)"_s.arg(error).arg(
            QString::fromLocal8Bit(std::strerror(error)));
    }
}

namespace {

// Qt's own words for a few system errors, used in place of the C library's.
struct QtWording
{
    int error;
    const char16_t *text;
};
// Scanned before the C library's texts, so these errnos are recognised from Qt's wording.
constexpr QtWording qtWordings[] = {
    {EACCES, u"Permission denied"},
    {EMFILE, u"Too many open files"},
    {ENOENT, u"No such file or directory"},
    {ENOSPC, u"No space left on device"},
    {EISDIR, u"file to open is a directory"},
    {EEXIST, u"Destination file exists"},
};

bool endsWithReason(const QString &text, const QString &reason)
{
    // A reason counts only as the whole text or after ": ", so "Cannot open x: No such file or
    // directory" gives ENOENT while a phrase inside a sentence does not; an empty reason never
    // matches, so a code whose text is empty cannot match every string.
    return !reason.isEmpty() && (text == reason || text.endsWith(u": "_s + reason));
}

// The errno whose text `text` is or ends with; 0 when none is.
int errorBehind(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const QtWording &wording : qtWordings) {
        if (endsWithReason(trimmed, QString::fromUtf16(wording.text)))
            return wording.error;
    }
    // The C library's texts follow the locale the process runs in, so they
    // are asked for here rather than kept.
    for (int error = 1; error < 256; ++error) {
        if (endsWithReason(trimmed, QString::fromLocal8Bit(std::strerror(error)).trimmed()))
            return error;
    }
    return 0;
}

QString fileErrorKind(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ReadError:
        return u"ошибка чтения"_s;
    case QFileDevice::WriteError:
        return u"ошибка записи"_s;
    case QFileDevice::FatalError:
        return u"неустранимая ошибка"_s;
    case QFileDevice::ResourceError:
        return u"не хватает места на диске или ресурсов системы"_s;
    case QFileDevice::OpenError:
        return u"файл не открывается"_s;
    case QFileDevice::AbortError:
        return u"операция прервана"_s;
    case QFileDevice::TimeOutError:
        return u"истекло время ожидания"_s;
    case QFileDevice::RemoveError:
        return u"файл не удаляется"_s;
    case QFileDevice::RenameError:
        return u"файл не переименовывается"_s;
    case QFileDevice::PositionError:
        return u"ошибка перехода к месту в файле"_s;
    case QFileDevice::ResizeError:
        return u"размер файла не меняется"_s;
    case QFileDevice::PermissionsError:
        return u"права доступа к файлу не меняются"_s;
    case QFileDevice::CopyError:
        return u"файл не копируется"_s;
    // These two carry no kind of failure and fall through to the general text below.
    case QFileDevice::NoError:
    case QFileDevice::UnspecifiedError:
        break;
    }
    return u"неизвестная ошибка"_s;
}

} // namespace

QString FileErrorText(const QFileDevice &file)
{
    // A recognised errno takes precedence over error(), which gives only the kind: an OpenError
    // whose string ends in "Permission denied" becomes "нет прав доступа".
    if (const int error = errorBehind(file.errorString()))
        return SystemErrorText(error);
    return fileErrorKind(file.error());
}

QString DeviceErrorText(const QIODevice &device)
{
    // Only a QFileDevice has a file error kind to fall back on; any other device gets the general
    // reason when its text names no errno.
    if (const auto *file = qobject_cast<const QFileDevice *>(&device))
        return FileErrorText(*file);
    if (const int error = errorBehind(device.errorString()))
        return SystemErrorText(error);
    return u"ошибка ввода-вывода"_s;
}
