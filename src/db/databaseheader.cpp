/*
 * Reads a database's header through the server's configuration service and turns its text lines
 * into a TDatabaseHeader. parse looks at each line for a known label and takes the number, date or
 * attribute words after it; fields whose line never appears keep their defaults. read attaches
 * with SYSDBA's password, asks for the header lines and detaches on every exit. The remaining
 * functions turn the header's mode number (0 online up to 3 full shutdown) into a state value, a
 * Russian name and an explanation, and list the properties in which a header differs from a model.
 */
#include "databaseheader.h"

#include "dbthread.h"

#include "dbclient/ibparams.h"
#include "dbclient/ibserviceconfig.h"

#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace Qt::Literals::StringLiterals;

namespace {

// The value after a label such as "Next transaction" or "Sweep interval:".
qint64 numberAfter(const QString &text, qsizetype labelLength)
{
    // Anything after the label that is not a whole number gives -1. For example, "Next transaction
    // 1234" with a label length of 16 leaves " 1234", which trims to 1234.
    bool ok = false;
    const qint64 value = text.mid(labelLength).trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

} // namespace

TDatabaseHeader TDatabaseHeader::parse(const QStringList &lines)
{
    // The greedy capture runs to the last quote on the line, so a file name that holds quotes is
    // kept whole.
    static const QRegularExpression name(u"^\\s*Database\\s+\"(.*)\"\\s*$"_s);
    TDatabaseHeader header;
    for (const QString &line : lines) {
        const QString text = line.trimmed();
        if (const QRegularExpressionMatch match = name.match(line); match.hasMatch()) {
            header.file = match.captured(1);
        } else if (text.startsWith(u"Creation date"_s)) {
            // 13 is the length of "Creation date". The C locale makes English month abbreviations
            // parse whatever the system language is. Text that does not fit the format gives an
            // invalid date and time.
            header.created = QLocale::c().toDateTime(text.mid(13).trimmed(),
                                                     u"MMM d, yyyy H:mm:ss"_s);
        } else if (text.startsWith(u"Next transaction"_s)) {
            // Each length passed is its label's own: "Next transaction" has 16 characters, so the
            // number is read from just after it.
            header.nextTransaction = numberAfter(text, 16);
        } else if (text.startsWith(u"Oldest active"_s)) {
            header.oldestActive = numberAfter(text, 13);
        } else if (text.startsWith(u"Page buffers"_s)) {
            header.pageBuffers = int(numberAfter(text, 12));
        } else if (text.startsWith(u"Sweep interval:"_s)) {
            header.sweepInterval = int(numberAfter(text, 15));
        } else if (text.startsWith(u"Attributes"_s)) {
            // The attributes are comma-separated after the ten-character label. Resetting mode to
            // 0 makes an Attributes line that names no shutdown read as online. If several
            // shutdown words appear, the last one wins.
            const QStringList attributes = text.mid(10).split(u',', Qt::SkipEmptyParts);
            header.mode = 0;
            for (const QString &attribute : attributes) {
                const QString word = attribute.trimmed();
                if (word == u"force write"_s)
                    header.forcedWrites = true;
                else if (word == u"read only"_s)
                    header.readOnly = true;
                else if (word == u"no reserve"_s)
                    header.noReserve = true;
                else if (word == u"full shutdown"_s)
                    header.mode = 3;
                else if (word == u"single-user maintenance"_s)
                    header.mode = 2;
                else if (word == u"multi-user maintenance"_s)
                    header.mode = 1;
            }
        }
    }
    return header;
}

TDatabaseHeader TDatabaseHeader::read(const QString &server, const QString &protocol,
                                      const QString &password, const QString &database)
{
    TIBConfigService service;
    service.SetServerName(server);
    service.SetProtocol(ProtocolFromText(protocol));
    service.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
    service.SetConnectTimeout(IBParams::DefaultConnectTimeout);
    service.SetDatabaseName(database);
    // The reads of one run follow each other closely: they share a
    // connection rather than log in anew each time.
    service.SetShared(true);
    // The guard detaches on every exit, including when Attach or the header read throws.
    const auto detach = qScopeGuard([&service] { service.Detach(); });
    service.Attach();
    return parse(service.DatabaseHeader());
}

QStringList TDatabaseHeader::propertiesDifferingFrom(const TDatabaseHeader &model) const
{
    QStringList names;
    if (forcedWrites != model.forcedWrites)
        names.append(u"принудительная запись (forced writes)"_s);
    if (readOnly != model.readOnly)
        names.append(u"режим только для чтения"_s);
    if (noReserve != model.noReserve)
        names.append(u"резерв места на страницах (reserve space)"_s);
    // A model value below 0, as numberAfter gives for a number it could not read, leaves that
    // property out of the comparison. The three flags are always compared.
    if (model.sweepInterval >= 0 && sweepInterval != model.sweepInterval)
        names.append(u"интервал уборки (sweep interval)"_s);
    if (model.pageBuffers >= 0 && pageBuffers != model.pageBuffers)
        names.append(u"размер кэша (page buffers)"_s);
    // The names are listed in the order checked. The list is empty when the header matches the
    // model in every compared property.
    return names;
}

QString DatabaseStateName(int mode)
{
    // The numbers are the ones parse gives mode: 1, 2 and 3 for the two maintenance words and full
    // shutdown. Any other value is named unknown.
    switch (mode) {
    case 0:
        return u"на линии"_s;
    case 1:
        return u"в режиме обслуживания (multi-user maintenance)"_s;
    case 2:
        return u"в однопользовательском режиме (single-user maintenance)"_s;
    case 3:
        return u"в режиме полного завершения работы (full shutdown)"_s;
    default:
        return u"в неизвестном состоянии"_s;
    }
}

QString DatabaseStateText(int mode)
{
    // The modes that limit attaching add who may still attach. Mode 0 and unknown modes give only
    // the name.
    switch (mode) {
    case 1:
        return DatabaseStateName(mode) + u": подключаться может только администратор"_s;
    case 2:
        return DatabaseStateName(mode) + u": подключиться может только один администратор"_s;
    case 3:
        return DatabaseStateName(mode) + u": подключиться к ней не может никто"_s;
    default:
        return DatabaseStateName(mode);
    }
}

TShutdownState ShutdownStateOfMode(int mode)
{
    // Unknown modes map to Online here, although DatabaseStateName calls them unknown.
    switch (mode) {
    case 1:
        return TShutdownState::Multi;
    case 2:
        return TShutdownState::Single;
    case 3:
        return TShutdownState::Full;
    default:
        return TShutdownState::Online;
    }
}

QString SingleUserWayBack(const QString &server, const QString &database)
{
    // The server and database are joined by a colon, or the database stands alone when there is no
    // server. For example, "db1" and "/data/a.fdb" give "db1:/data/a.fdb" for the gfix command.
    const QString connection = server.isEmpty() ? database : server + u':' + database;
    return u"Единственное место базы данных \"%1\" занято другим подключением (администратора или "
           "владельца базы данных): пока оно открыто, подключиться к ней не может больше никто, "
           "и вернуть её на линию нельзя. Когда оно закончится, верните базу данных на линию "
           "командой: gfix -online -user SYSDBA -password <пароль> %2"_s.arg(database, connection);
}
