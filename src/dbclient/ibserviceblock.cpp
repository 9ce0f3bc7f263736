/*
 * Builds and reads the byte blocks of the services API. TServiceAttachBlock and
 * TServiceRequestBlock each collect tagged items into a byte array that callers pass on through
 * bytes(). The attach block starts with the version pair and, when a process-name override is set,
 * the process name. The request block starts with its action byte, so items are added after
 * construction in the order the server should read them. parseServiceReply splits a query reply
 * into tagged items, and every multi-byte number is written and read byte by byte, low byte first,
 * whatever the host's byte order.
 */
#include "ibserviceblock.h"

#include "iberror.h"
#include "ibparams.h"

#include <ibase.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void appendInt32(QByteArray &bytes, quint32 value)
{
    // Emits the low byte first, so 0x01020304 is written as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

TServiceAttachBlock::TServiceAttachBlock()
{
    m_bytes.append(static_cast<char>(isc_spb_version));
    m_bytes.append(static_cast<char>(isc_spb_current_version));
    // The process name goes right after the version pair, so it comes before every item that
    // addString or addInt adds later.
    if (const QByteArray name = IBParams::processNameOverride(); !name.isEmpty()) {
        m_bytes.append(static_cast<char>(isc_spb_process_name));
        m_bytes.append(static_cast<char>(name.size()));
        m_bytes.append(name);
    }
}

void TServiceAttachBlock::addString(unsigned char tag, const QString &value)
{
    const QByteArray text = value.toLocal8Bit();
    // The attach block has one length byte, so 255 encoded bytes is the limit; the check counts
    // bytes after encoding, not characters.
    if (text.size() > 255)
        throw EIBError(u"Параметр службы %1 длиннее 255 байт"_s.arg(tag));
    m_bytes.append(static_cast<char>(tag));
    m_bytes.append(static_cast<char>(text.size()));
    m_bytes.append(text);
}

void TServiceAttachBlock::addInt(unsigned char tag, quint32 value)
{
    m_bytes.append(static_cast<char>(tag));
    // Numbers in the attach block carry an explicit length byte of 4, unlike numbers in the
    // request block.
    m_bytes.append(static_cast<char>(4));
    appendInt32(m_bytes, value);
}

TServiceRequestBlock::TServiceRequestBlock(unsigned char action)
{
    m_bytes.append(static_cast<char>(action));
}

void TServiceRequestBlock::addString(unsigned char tag, const QString &value)
{
    const QByteArray text = value.toLocal8Bit();
    if (text.size() > 0xFFFF)
        throw EIBError(u"Элемент запроса к службе %1 длиннее 65535 байт"_s.arg(tag));
    m_bytes.append(static_cast<char>(tag));
    // The two-byte length goes low byte first, so a 300-byte text gets the length bytes 2C 01.
    m_bytes.append(static_cast<char>(text.size() & 0xFF));
    m_bytes.append(static_cast<char>((text.size() >> 8) & 0xFF));
    m_bytes.append(text);
}

void TServiceRequestBlock::addInt(unsigned char tag, quint32 value)
{
    m_bytes.append(static_cast<char>(tag));
    // No length byte here: the tag alone tells the server that four bytes follow.
    appendInt32(m_bytes, value);
}

void TServiceRequestBlock::addByte(unsigned char tag, unsigned char value)
{
    m_bytes.append(static_cast<char>(tag));
    m_bytes.append(static_cast<char>(value));
}

void TServiceRequestBlock::addFlag(unsigned char tag)
{
    m_bytes.append(static_cast<char>(tag));
}

quint32 serviceInt32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    // Reading through unsigned char keeps bytes of 0x80 and above from sign-extending; 04 03 02 01
    // reads back as 0x01020304.
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

quint16 serviceInt16(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return static_cast<quint16>(b[0] | b[1] << 8);
}

QList<TServiceReplyItem> parseServiceReply(const char *reply, qsizetype size,
                                           const QList<unsigned char> &numberTags,
                                           const QList<unsigned char> &dataTags)
{
    const auto overrun = [] {
        return EIBError(u"Ответ менеджера служб искажён"_s);
    };
    QList<TServiceReplyItem> items;
    qsizetype pos = 0;
    while (pos < size) {
        TServiceReplyItem item;
        item.tag = static_cast<unsigned char>(reply[pos++]);
        // The end tag stops parsing at once, and any bytes after it are ignored.
        if (item.tag == isc_info_end)
            return items;
        if (numberTags.contains(item.tag)) {
            // Each length is checked against size before the read, so a cut-off item throws
            // instead of reading past the buffer.
            if (pos + 4 > size)
                throw overrun();
            item.number = serviceInt32(reply + pos);
            pos += 4;
        } else if (dataTags.contains(item.tag)) {
            if (pos + 2 > size)
                throw overrun();
            const qsizetype length = serviceInt16(reply + pos);
            pos += 2;
            if (pos + length > size)
                throw overrun();
            item.data = QByteArray(reply + pos, length);
            pos += length;
        }
        // A tag that is in neither list uses only its own byte and is kept with number 0 and empty
        // data.
        items.append(item);
    }
    // A reply always ends with isc_info_end; without it the buffer was overrun.
    throw overrun();
}
