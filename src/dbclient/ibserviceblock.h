#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The byte blocks of the services API: the attach block (one-byte lengths),
// the request block of isc_service_start (two-byte lengths, four-byte
// numbers, all little-endian) and the reply of isc_service_query.
// Texts travel in the client library's code page, UTF-8 on Linux.

class TServiceAttachBlock
{
public:
    TServiceAttachBlock();

    // Throws EIBError when the text does not fit a one-byte length.
    void addString(unsigned char tag, const QString &value);
    void addInt(unsigned char tag, quint32 value);
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

class TServiceRequestBlock
{
public:
    explicit TServiceRequestBlock(unsigned char action);

    // Throws EIBError when the text does not fit a two-byte length.
    void addString(unsigned char tag, const QString &value);
    void addInt(unsigned char tag, quint32 value);
    // One byte after the tag (the shutdown and online states).
    void addByte(unsigned char tag, unsigned char value);
    void addFlag(unsigned char tag);
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// One item of a query reply: its tag and, for the items that carry them, its
// number or its bytes. Flags such as isc_info_truncated carry nothing.
struct TServiceReplyItem
{
    unsigned char tag = 0;
    quint32 number = 0;
    QByteArray data;
};

// Splits a reply up to isc_info_end. `numberTags` are the tags followed by a
// four-byte number, `dataTags` those followed by a two-byte length and data;
// every other tag stands alone. Throws EIBError on a reply that runs past its
// buffer.
QList<TServiceReplyItem> parseServiceReply(const char *reply, qsizetype size,
                                           const QList<unsigned char> &numberTags,
                                           const QList<unsigned char> &dataTags);

// Little-endian integers as the services API writes them.
quint32 serviceInt32(const char *bytes);
quint16 serviceInt16(const char *bytes);
