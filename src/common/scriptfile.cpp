#include "scriptfile.h"

#include "systemerror.h"
#include "textcodec.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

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
    // A folder opens for reading and reads as nothing.
    if (QFileInfo(path).isDir())
        return failed(EISDIR);
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return failed(errno != 0 ? errno : EIO);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed(EIO);
    return TextCodec::decodeScript(bytes);
}
