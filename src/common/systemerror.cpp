#include "systemerror.h"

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
        return u"системная ошибка %1 (%2)"_s.arg(error).arg(
            QString::fromLocal8Bit(std::strerror(error)));
    }
}
