/*
 * Maps the help resource names to compiled-in RTF files and loads them. ReplaceRTFParam then fills
 * a placeholder in the loaded bytes with escaped text.
 */
#include "helptexts.h"

#include "common/textcodec.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace HelpTexts {

QStringList names()
{
    return {
        u"_CREATEDB"_s,
        u"_BACKUPDB"_s,
        u"_BRINGONLINEDB"_s,
        u"_CLEARTABLES"_s,
        u"_FULLSWEEPDB"_s,
        u"_REPEATCLEARTABLES"_s,
        u"_RESTOREDB"_s,
        u"_SHUTDOWNDB"_s,
        u"_SWEEPDB"_s,
        u"_VALIDATEDB"_s,
        u"_REPAIRDB"_s,
    };
}

QString resourcePath(QStringView name)
{
    QStringView base = name;
    // Only one leading underscore is dropped, so "_SWEEPDB" gives ":/help/sweepdb.rtf". A name
    // without one is used as it stands.
    if (base.startsWith(u'_'))
        base = base.sliced(1);
    return u":/help/"_s + base.toString().toLower() + u".rtf"_s;
}

QByteArray load(QStringView name)
{
    QFile file(resourcePath(name));
    // The only null result: the resource does not exist or cannot be opened.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    // Keeps the bytes before the first zero byte.
    const qsizetype end = data.indexOf('\0');
    if (end >= 0)
        data.truncate(end);
    if (data.isNull())
        data = QByteArray(""); // an empty file is found, not missing
    return data;
}

} // namespace HelpTexts

void ReplaceRTFParam(QByteArray &text, QStringView name, QStringView value)
{
    if (name.isEmpty())
        return;
    // Encoded to windows-1251 so it matches the RTF's bytes. Only the first occurrence is found.
    const QByteArray placeholder = TextCodec::toCp1251(name.toString());
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0)
        return;

    QByteArray escaped;
    escaped.reserve(value.size() * 4);
    for (const char32_t ch : value.toUcs4()) {
        const int byte = TextCodec::cp1251Byte(ch);
        if (byte >= 0) {
            escaped += "\\'";
            // A backslash, byte 92, becomes "5c", then \'5C.
            escaped += QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
            continue;
        }
        // Outside the code page: UTF-16 units as signed decimals, in a group
        // of their own so that one '?' is the replacement whatever \uc says.
        const QString units = QString::fromUcs4(&ch, 1);
        for (const QChar unit : units) {
            escaped += "{\\uc1\\u";
            escaped += QByteArray::number(qint16(unit.unicode()));
            escaped += "?}";
        }
    }
    text.replace(at, placeholder.size(), escaped);
}
