#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// A Firebird character set and the converter between its bytes and QString.
//
// The server sends text in the connection's character set (lc_ctype), except
// for columns declared NONE or OCTETS, which come as stored; the describe
// information names the set of every text column, so each column is decoded
// with the set it reports.
//
// NONE means bytes without a declared set. We send UTF-8 (the encoding of the
// system, and what isql-fb sends here too) and read bytes that are valid UTF-8
// as UTF-8, anything else as windows-1251: the data that Windows clients of
// this program's databases wrote under NONE is windows-1251.
// OCTETS is binary: the field layer renders it as hexadecimal.
class TIBCharset
{
public:
    static constexpr int None = 0;
    static constexpr int Octets = 1;
    static constexpr int Utf8 = 4;
    static constexpr int Win1251 = 52;

    // The set id of a Firebird name or alias ("WIN1251", "win_1251", "UTF-8"),
    // or -1 when the server has no such set.
    static int idFromName(const QString &name);
    // The canonical name of a set id, empty for an unknown id.
    static QString nameFromId(int id);
    // The most bytes one character takes in the set (1 for unknown ids).
    static int bytesPerCharacter(int id);


    explicit TIBCharset(int id = None);
    ~TIBCharset();
    TIBCharset(const TIBCharset &) = delete;
    TIBCharset &operator=(const TIBCharset &) = delete;

    int id() const { return m_id; }
    QString name() const { return nameFromId(m_id); }

    // Bytes that are no valid text of the set become U+FFFD; never throws
    // once the converter exists.
    QString decode(const char *data, qsizetype size) const;
    QString decode(const QByteArray &bytes) const { return decode(bytes.constData(), bytes.size()); }

    // Throws EIBError when the text holds a character that the set cannot
    // represent: sending '?' instead would silently change the data.
    QByteArray encode(const QString &text) const;

private:
    struct Iconv;
    enum class Kind { Utf8, Win1251, Latin1, Ascii, NoneSet, Iconv };

    int m_id;
    Kind m_kind;
    std::unique_ptr<Iconv> m_iconv;
};
