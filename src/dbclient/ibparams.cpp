/*
 * Turns text parameter lines into the byte blocks the client library takes to attach a database or
 * start a transaction, and reads single values back out of such lines. Each line goes through
 * splitLine, is looked up in a fixed table of Items, and its value is encoded by kind: a flag is
 * its code byte alone, a number is a length byte of 4 and four little-endian bytes, and a string
 * is a length byte and its UTF-8 bytes. databaseBlock also inserts the process name from
 * processNameOverride, computed once per process, and a default connect timeout. transactionBlock
 * keeps one option per exclusiveGroup.
 */
#include "ibparams.h"

#include "iberror.h"

#include <ibase.h>

#include <QStringDecoder>

#include <array>

#include <climits>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace IBParams {

namespace {

struct Line
{
    QString name;  // lower case, without the library prefix
    QString value; // null when the line has no '='
    QString text;  // the line as given, for messages
};

Line splitLine(const QString &line, const QString &prefix)
{
    Line result;
    result.text = line;
    const qsizetype eq = line.indexOf(u'=');
    // Example: " ISC_DPB_User_Name= sysdba" gives name "user_name" and value " sysdba". The name
    // is trimmed and lowered before the prefix check, so the prefix matches in any letter case,
    // but the value keeps its spaces.
    result.name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
    if (result.name.startsWith(prefix))
        result.name.remove(0, prefix.size());
    // Only the text after the first '=' is the value, so "password=a=b" gives "a=b".
    if (eq >= 0)
        result.value = line.mid(eq + 1);
    return result;
}

enum class Kind { String, Number, Flag };

// One table row: the name as splitLine produces it, the code byte written into the block, and how
// the value is encoded.
struct Item
{
    const char *name;
    char code;
    Kind kind;
};

constexpr auto databaseItems = std::to_array<Item>({
    {"user_name", isc_dpb_user_name, Kind::String},
    {"password", isc_dpb_password, Kind::String},
    {"lc_ctype", isc_dpb_lc_ctype, Kind::String},
    {"sql_role_name", isc_dpb_sql_role_name, Kind::String},
    {"lc_messages", isc_dpb_lc_messages, Kind::String},
    {"num_buffers", isc_dpb_num_buffers, Kind::Number},
    {"connect_timeout", isc_dpb_connect_timeout, Kind::Number},
    {"dummy_packet_interval", isc_dpb_dummy_packet_interval, Kind::Number},
    {"sql_dialect", isc_dpb_sql_dialect, Kind::Number},
    {"page_size", isc_dpb_page_size, Kind::Number},
    {"force_write", isc_dpb_force_write, Kind::Number},
});

constexpr auto transactionItems = std::to_array<Item>({
    {"consistency", isc_tpb_consistency, Kind::Flag},
    {"concurrency", isc_tpb_concurrency, Kind::Flag},
    {"shared", isc_tpb_shared, Kind::Flag},
    {"protected", isc_tpb_protected, Kind::Flag},
    {"exclusive", isc_tpb_exclusive, Kind::Flag},
    {"wait", isc_tpb_wait, Kind::Flag},
    {"nowait", isc_tpb_nowait, Kind::Flag},
    {"read", isc_tpb_read, Kind::Flag},
    {"write", isc_tpb_write, Kind::Flag},
    {"ignore_limbo", isc_tpb_ignore_limbo, Kind::Flag},
    {"read_committed", isc_tpb_read_committed, Kind::Flag},
    {"autocommit", isc_tpb_autocommit, Kind::Flag},
    {"rec_version", isc_tpb_rec_version, Kind::Flag},
    {"no_rec_version", isc_tpb_no_rec_version, Kind::Flag},
    {"restart_requests", isc_tpb_restart_requests, Kind::Flag},
    {"no_auto_undo", isc_tpb_no_auto_undo, Kind::Flag},
    {"lock_read", isc_tpb_lock_read, Kind::String},
    {"lock_write", isc_tpb_lock_write, Kind::String},
    {"lock_timeout", isc_tpb_lock_timeout, Kind::Number},
});

// Linear search with an exact match, so the name must already be lowered and stripped of its
// prefix, as splitLine does; the first matching row wins.
template<std::size_t N>
const Item *findItem(const std::array<Item, N> &items, const QString &name)
{
    for (const Item &item : items) {
        if (name == QLatin1StringView(item.name))
            return &item;
    }
    return nullptr;
}

// Example: 10 gives 04 0A 00 00 00, and -1 gives 04 FF FF FF FF, because the value is shifted as
// unsigned.
void appendNumber(QByteArray *block, qint32 value)
{
    // Numbers in parameter blocks are little-endian, whatever the machine.
    block->append(char(4));
    for (int shift = 0; shift < 32; shift += 8)
        block->append(char((quint32(value) >> shift) & 0xFF));
}

// The length goes in one byte, hence the 255-byte limit; line is the original text and is used
// only in the message.
void appendString(QByteArray *block, const QByteArray &bytes, const QString &line)
{
    if (bytes.size() > 255)
        throw EIBError(u"Слишком длинное значение параметра (не больше 255 байт): %1"_s.arg(line));
    block->append(char(bytes.size()));
    block->append(bytes);
}

// Spaces around the number are allowed; anything toInt rejects throws, including an absent value
// or one outside the int range.
qint32 parseNumber(const Line &line)
{
    bool ok = false;
    const qint32 number = line.value.trimmed().toInt(&ok);
    if (!ok)
        throw EIBError(u"Параметру нужно целое число: %1"_s.arg(line.text));
    return number;
}

} // namespace

QByteArray processNameOverride()
{
    // Computed once, on the first call; every later call returns the same bytes.
    static const QByteArray name = [] {
        QByteArray path(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), std::size_t(path.size()));
        // readlink does not zero-terminate, so truncate keeps exactly the length it returned; on
        // failure there is no override.
        if (length <= 0)
            return QByteArray();
        path.truncate(length);
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder(path);
        // A path that decodes as UTF-8 without errors needs no override, because the library's own
        // naming works then.
        if (!decoder.hasError())
            return QByteArray();
        text.replace(QChar::ReplacementCharacter, u'?');
        // A parameter holds 255 bytes at most; the name is cut at a
        // character's start.
        QByteArray utf8 = text.toUtf8();
        // Removes one QChar at a time and re-encodes until the UTF-8 fits the one-byte length, so
        // no multi-byte sequence is cut in half.
        while (utf8.size() > 255) {
            text.chop(1);
            utf8 = text.toUtf8();
        }
        return utf8;
    }();
    return name;
}

QByteArray databaseBlock(const QStringList &params, int connectTimeout)
{
    QByteArray block;
    // The block starts with its version byte; isc_dpb_utf8_filename is a bare flag written with a
    // zero length byte.
    block.append(char(isc_dpb_version1));
    block.append(char(isc_dpb_utf8_filename));
    block.append(char(0));
    if (const QByteArray name = processNameOverride(); !name.isEmpty()) {
        block.append(char(isc_dpb_process_name));
        // processNameOverride caps the name at 255 bytes, so its size fits this length byte.
        block.append(char(name.size()));
        block.append(name);
    }
    bool timeoutGiven = false;
    for (const QString &text : params) {
        // Blank lines are skipped; every other line must name a known item and contain '=', or the
        // whole block is refused.
        if (text.trimmed().isEmpty())
            continue;
        const Line line = splitLine(text, u"isc_dpb_"_s);
        const Item *item = findItem(databaseItems, line.name);
        if (!item)
            throw EIBError(u"Неизвестный параметр базы данных: %1"_s.arg(text));
        // String items need '=' as well: "password" alone throws.
        if (line.value.isNull())
            throw EIBError(u"Параметру базы данных нужно значение: %1"_s.arg(text));
        block.append(item->code);
        if (item->kind == Kind::Number)
            appendNumber(&block, parseNumber(line));
        else
            appendString(&block, line.value.toUtf8(), text);
        if (item->code == isc_dpb_connect_timeout)
            timeoutGiven = true;
    }
    // Example: connectTimeout 10 with no connect_timeout line appends the code, then 04 0A 00 00
    // 00. A line "connect_timeout=30" takes precedence, and nothing is added.
    if (connectTimeout > 0 && !timeoutGiven) {
        block.append(char(isc_dpb_connect_timeout));
        appendNumber(&block, connectTimeout);
    }
    return block;
}

namespace {

// Options of which a transaction has one: access, isolation, lock
// resolution, record versions.
int exclusiveGroup(char code)
{
    // A group of 0 means the option may repeat or sit beside any other; shared, protected,
    // exclusive and the lock items are of that kind.
    switch (code) {
    case isc_tpb_read:
    case isc_tpb_write:
        return 1;
    case isc_tpb_consistency:
    case isc_tpb_concurrency:
    case isc_tpb_read_committed:
        return 2;
    case isc_tpb_wait:
    case isc_tpb_nowait:
        return 3;
    case isc_tpb_rec_version:
    case isc_tpb_no_rec_version:
        return 4;
    default:
        return 0;
    }
}

} // namespace

QByteArray transactionBlock(const QStringList &params)
{
    // Each item with its value bytes, in order. Firebird 3 refuses a block
    // that names two options of one group ("read" and "write"), which older
    // servers took as the later one winning; lines written for those (the
    // program's own "read", "write", "read_committed", ...) keep that
    // meaning: the later option replaces the earlier one in its place.
    QList<QByteArray> items;
    for (const QString &text : params) {
        if (text.trimmed().isEmpty())
            continue;
        const Line line = splitLine(text, u"isc_tpb_"_s);
        const Item *item = findItem(transactionItems, line.name);
        if (!item)
            throw EIBError(u"Неизвестный параметр транзакции: %1"_s.arg(text));
        // Each option is built as its own byte array first, so that a later option of the same
        // group can replace it whole.
        QByteArray bytes(1, item->code);
        switch (item->kind) {
        case Kind::Flag:
            if (!line.value.isNull())
                throw EIBError(u"Параметр транзакции не принимает значения: %1"_s.arg(text));
            break;
        case Kind::Number:
            appendNumber(&bytes, parseNumber(line));
            break;
        case Kind::String: {
            // Table names go as the server stores them (unquoted names in
            // upper case): the caller writes them so.
            const QString table = line.value.trimmed();
            // Only the table name is trimmed; an empty one throws.
            if (table.isEmpty())
                throw EIBError(u"Параметру транзакции нужно имя таблицы: %1"_s.arg(text));
            appendString(&bytes, table.toUtf8(), text);
            break;
        }
        }
        // Example: "read", "concurrency", "write" first gives items read and concurrency; then
        // write overwrites read in its slot, so the block is version3, write, concurrency.
        const int group = exclusiveGroup(item->code);
        bool replaced = false;
        if (group != 0) {
            for (QByteArray &earlier : items) {
                if (exclusiveGroup(earlier.front()) == group) {
                    earlier = bytes;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            items.append(bytes);
    }
    // An empty list, or one of blank lines only, gives an empty block with no version byte.
    if (items.isEmpty())
        return QByteArray();
    QByteArray block(1, char(isc_tpb_version3));
    for (const QByteArray &item : std::as_const(items))
        block.append(item);
    return block;
}

QString value(const QStringList &params, const QString &name)
{
    // Only the isc_dpb_ prefix is stripped before comparing, and the first matching line wins.
    const QString wanted = name.toLower();
    for (const QString &text : params) {
        const Line line = splitLine(text, u"isc_dpb_"_s);
        if (line.name == wanted)
            return line.value.isNull() ? QString(u""_s) : line.value;
    }
    return QString();
}

} // namespace IBParams
