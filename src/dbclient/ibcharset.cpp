/*
 * Maps Firebird character set ids and names to their properties and converts text between a set's
 * bytes and QString. A static table gives each id its canonical name, its widest character in
 * bytes and, where needed, an iconv name; names and aliases are matched after the same
 * normalisation. The constructor picks a Kind for the id. A few sets are converted directly with
 * Qt or TextCodec; the rest get a pair of iconv descriptors, opened once and owned by the object.
 * decode and encode then switch on that Kind, and runIconv does the growing-buffer conversion for
 * iconv sets.
 */
#include "ibcharset.h"

#include "common/textcodec.h"
#include "iberror.h"

#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <iconv.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct CharsetInfo
{
    int id;
    const char *name;
    int bytesPerCharacter;
    // A null iconvName means the constructor handles the id itself (0 to 4, 21, 52) or throws for
    // it (19 NEXT, 50 CYRL).
    const char *iconvName; // nullptr: handled without iconv, or no converter
};

// The server's own table (RDB$CHARACTER_SETS of Firebird 3).
constexpr auto charsets = std::to_array<CharsetInfo>({
    {0, "NONE", 1, nullptr},
    {1, "OCTETS", 1, nullptr},
    {2, "ASCII", 1, nullptr},
    {3, "UNICODE_FSS", 3, nullptr},
    {4, "UTF8", 4, nullptr},
    {5, "SJIS_0208", 2, "SHIFT_JIS"},
    {6, "EUCJ_0208", 2, "EUC-JP"},
    {9, "DOS737", 1, "CP737"},
    {10, "DOS437", 1, "CP437"},
    {11, "DOS850", 1, "CP850"},
    {12, "DOS865", 1, "CP865"},
    {13, "DOS860", 1, "CP860"},
    {14, "DOS863", 1, "CP863"},
    {15, "DOS775", 1, "CP775"},
    {16, "DOS858", 1, "CP858"},
    {17, "DOS862", 1, "CP862"},
    {18, "DOS864", 1, "CP864"},
    {19, "NEXT", 1, nullptr},
    {21, "ISO8859_1", 1, nullptr},
    {22, "ISO8859_2", 1, "ISO-8859-2"},
    {23, "ISO8859_3", 1, "ISO-8859-3"},
    {34, "ISO8859_4", 1, "ISO-8859-4"},
    {35, "ISO8859_5", 1, "ISO-8859-5"},
    {36, "ISO8859_6", 1, "ISO-8859-6"},
    {37, "ISO8859_7", 1, "ISO-8859-7"},
    {38, "ISO8859_8", 1, "ISO-8859-8"},
    {39, "ISO8859_9", 1, "ISO-8859-9"},
    {40, "ISO8859_13", 1, "ISO-8859-13"},
    {44, "KSC_5601", 2, "CP949"},
    {45, "DOS852", 1, "CP852"},
    {46, "DOS857", 1, "CP857"},
    {47, "DOS861", 1, "CP861"},
    {48, "DOS866", 1, "CP866"},
    {49, "DOS869", 1, "CP869"},
    {50, "CYRL", 1, nullptr},
    {51, "WIN1250", 1, "CP1250"},
    {52, "WIN1251", 1, nullptr},
    {53, "WIN1252", 1, "CP1252"},
    {54, "WIN1253", 1, "CP1253"},
    {55, "WIN1254", 1, "CP1254"},
    {56, "BIG_5", 2, "BIG5"},
    {57, "GB_2312", 2, "GB2312"},
    {58, "WIN1255", 1, "CP1255"},
    {59, "WIN1256", 1, "CP1256"},
    {60, "WIN1257", 1, "CP1257"},
    {63, "KOI8R", 1, "KOI8-R"},
    {64, "KOI8U", 1, "KOI8-U"},
    {65, "WIN1258", 1, "CP1258"},
    {66, "TIS620", 1, "TIS-620"},
    {67, "GBK", 2, "GBK"},
    {68, "CP943C", 2, "CP932"},
    {69, "GB18030", 4, "GB18030"},
});

// Aliases the server accepts besides the canonical names (RDB$TYPES), compared
// after upper-casing and dropping '_' and '-', as are the canonical names.
struct Alias
{
    const char *name;
    int id;
};
constexpr auto aliases = std::to_array<Alias>({
    {"BINARY", 1},  {"ASCII7", 2},  {"USASCII", 2}, {"SQLTEXT", 3}, {"UTFFSS", 3},
    {"SJIS", 5},    {"EUCJ", 6},    {"LATIN1", 21}, {"ANSI", 21},   {"LATIN2", 22},
    {"LATIN3", 23}, {"LATIN4", 34}, {"LATIN5", 39}, {"LATIN7", 40}, {"WIN949", 44},
    {"DOS949", 44}, {"WIN950", 56}, {"DOS950", 56}, {"WIN936", 57}, {"DOS936", 57},
});

// Trims, upper-cases and drops every '_' and '-'. For example, "win_1251", "WIN-1251" and "
// Win1251 " all become "WIN1251".
QString normalised(const QString &name)
{
    QString result = name.trimmed().toUpper();
    result.remove(u'_');
    result.remove(u'-');
    return result;
}

// Does a linear scan of the table. Ids that are absent from it, such as 7, 8 or 20, give null.
const CharsetInfo *findById(int id)
{
    for (const CharsetInfo &info : charsets) {
        if (info.id == id)
            return &info;
    }
    return nullptr;
}

} // namespace

// Holds both directions of one iconv conversion. (iconv_t)-1 is what iconv_open returns on
// failure, so the destructor closes only the descriptors that opened, even when the constructor
// throws after opening just one.
struct TIBCharset::Iconv
{
    iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
    iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);

    ~Iconv()
    {
        if (toUtf8 != reinterpret_cast<iconv_t>(-1))
            iconv_close(toUtf8);
        if (fromUtf8 != reinterpret_cast<iconv_t>(-1))
            iconv_close(fromUtf8);
    }
};

int TIBCharset::idFromName(const QString &name)
{
    // The key is compared first with each canonical name, normalised the same way, and then with
    // the aliases, which are stored already normalised. For example, "latin_1" becomes "LATIN1",
    // which is alias id 21, and "UTF-8" becomes "UTF8", which is canonical id 4.
    const QString key = normalised(name);
    // A blank name is reported as unknown instead of being compared at all.
    if (key.isEmpty())
        return -1;
    for (const CharsetInfo &info : charsets) {
        if (normalised(QLatin1StringView(info.name)) == key)
            return info.id;
    }
    for (const Alias &alias : aliases) {
        if (QLatin1StringView(alias.name) == key)
            return alias.id;
    }
    return -1;
}

QString TIBCharset::nameFromId(int id)
{
    const CharsetInfo *info = findById(id);
    return info ? QString::fromLatin1(info->name) : QString();
}

int TIBCharset::bytesPerCharacter(int id)
{
    const CharsetInfo *info = findById(id);
    return info ? info->bytesPerCharacter : 1;
}

TIBCharset::TIBCharset(int id)
    : m_id(id)
{
    // Ids that Qt or TextCodec convert directly need no iconv. Octets (1) and 21 both map each
    // byte straight to the code point of the same value.
    switch (id) {
    case None:
        m_kind = Kind::NoneSet;
        return;
    case Octets:
    case 21: // ISO8859_1 is Latin-1 itself
        m_kind = Kind::Latin1;
        return;
    // ASCII (2) is read as Latin-1, with bytes above 0x7F replaced in decode.
    case 2:
        m_kind = Kind::Ascii;
        return;
    // UNICODE_FSS (3) is converted exactly as UTF-8.
    case 3:
    case Utf8:
        m_kind = Kind::Utf8;
        return;
    case Win1251:
        m_kind = Kind::Win1251;
        return;
    default:
        break;
    }

    // Any other id must be in the table and carry an iconv name. Ids without a converter, such as
    // 19 or 50, throw here, so no object exists without a way to convert its bytes.
    const CharsetInfo *info = findById(id);
    if (!info)
        throw EIBError(u"Неизвестный номер кодировки %1"_s.arg(id));
    if (!info->iconvName)
        throw EIBError(u"Нет преобразователя текста для кодировки %1"_s.arg(
            QLatin1StringView(info->name)));
    m_kind = Kind::Iconv;
    m_iconv = std::make_unique<Iconv>();
    // Both directions are opened now, so decode and encode never lack a descriptor. If either open
    // fails, the throw destroys m_iconv and ~Iconv closes the one that did open.
    m_iconv->toUtf8 = iconv_open("UTF-8", info->iconvName);
    m_iconv->fromUtf8 = iconv_open(info->iconvName, "UTF-8");
    if (m_iconv->toUtf8 == reinterpret_cast<iconv_t>(-1)
        || m_iconv->fromUtf8 == reinterpret_cast<iconv_t>(-1))
        throw EIBError(u"Нет преобразователя текста для кодировки %1 (iconv %2)"_s.arg(
            QLatin1StringView(info->name), QLatin1StringView(info->iconvName)));
}

TIBCharset::~TIBCharset() = default;

namespace {

// Runs iconv over the whole input. Undecodable input bytes are replaced by
// `replacement` (and skipped one by one) when it is given, otherwise the
// conversion stops and returns false.
bool runIconv(iconv_t cd, const char *data, qsizetype size, QByteArray *out,
              const QByteArray *replacement)
{
    // Resets the descriptor's shift state, because the same descriptor is reused by every call on
    // a const object.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out->clear();
    // Starts with four output bytes per input byte plus 16; for example, 10 input bytes give a
    // 56-byte buffer.
    out->resize(size * 4 + 16);
    char *in = const_cast<char *>(data);
    size_t inLeft = size_t(size);
    char *dst = out->data();
    size_t outLeft = size_t(out->size());
    while (inLeft > 0) {
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        // A result other than -1 means all of the input was consumed.
        if (rc != size_t(-1))
            break;
        // The output is full, so the buffer is doubled. dst is rebased because resize may move the
        // data; the bytes already written are kept.
        if (errno == E2BIG) {
            const qsizetype used = dst - out->data();
            out->resize(out->size() * 2);
            dst = out->data() + used;
            outLeft = size_t(out->size() - used);
            continue;
        }
        // EILSEQ or EINVAL: a byte sequence the set does not define.
        if (!replacement)
            return false;
        // Truncates to what was written and appends the replacement. It then makes room for the
        // remaining input at the same ratio and skips exactly one offending byte, so a bad
        // multibyte sequence may yield several replacements.
        const qsizetype used = dst - out->data();
        out->resize(used);
        out->append(*replacement);
        const qsizetype grown = out->size();
        out->resize(grown + qsizetype(inLeft) * 4 + 16);
        dst = out->data() + grown;
        outLeft = size_t(out->size() - grown);
        ++in;
        --inLeft;
    }
    // Shrinks the result to the bytes actually produced.
    out->resize(dst - out->data());
    return true;
}

} // namespace

QString TIBCharset::decode(const char *data, qsizetype size) const
{
    // An empty or negative size gives an empty string before any converter is used.
    if (size <= 0)
        return QString();
    switch (m_kind) {
    case Kind::Utf8:
        return QString::fromUtf8(data, size);
    case Kind::Win1251:
        return TextCodec::fromCp1251(QByteArray::fromRawData(data, size));
    case Kind::Latin1:
        return QString::fromLatin1(data, size);
    case Kind::Ascii: {
        // Each byte above 0x7F becomes U+FFFD, so ASCII text never carries Latin-1 letters.
        QString text = QString::fromLatin1(data, size);
        for (QChar &ch : text) {
            if (ch.unicode() > 0x7F)
                ch = QChar(QChar::ReplacementCharacter);
        }
        return text;
    }
    case Kind::NoneSet: {
        // For NONE, bytes that form valid UTF-8 are read as UTF-8, and anything else is read as
        // windows-1251. For example, a lone byte 0xE9 is not valid UTF-8, so the whole value goes
        // to windows-1251.
        const QByteArray bytes = QByteArray::fromRawData(data, size);
        return TextCodec::isValidUtf8(bytes) ? QString::fromUtf8(bytes) : TextCodec::fromCp1251(bytes);
    }
    case Kind::Iconv: {
        // The replacement is U+FFFD encoded as UTF-8 and inserted into the intermediate UTF-8.
        // With a replacement given, runIconv never returns false, so its result is not checked.
        static const QByteArray replacement = QString(QChar(QChar::ReplacementCharacter)).toUtf8();
        QByteArray utf8;
        runIconv(m_iconv->toUtf8, data, size, &utf8, &replacement);
        return QString::fromUtf8(utf8);
    }
    }
    return QString();
}

QByteArray TIBCharset::encode(const QString &text) const
{
    // Builds the error rather than throwing it, so each case below can throw it. The message names
    // this object's set through name().
    const auto unencodable = [this]() {
        return EIBError(
            u"В тексте есть знаки, которых нет в кодировке соединения %1"_s.arg(name()));
    };
    switch (m_kind) {
    case Kind::Utf8:
    case Kind::NoneSet:
        // NONE is sent as UTF-8, so encoding never fails for NONE or for UTF-8 itself.
        return text.toUtf8();
    case Kind::Win1251: {
        bool ok = true;
        QByteArray bytes = TextCodec::toCp1251(text, &ok);
        if (!ok)
            throw unencodable();
        return bytes;
    }
    case Kind::Latin1:
    case Kind::Ascii: {
        // ASCII allows units up to 0x7F and Latin-1 (and Octets) up to 0xFF. Any UTF-16 unit above
        // the limit throws, so toLatin1 below never has to substitute a character.
        const char16_t limit = m_kind == Kind::Ascii ? 0x7F : 0xFF;
        for (const QChar ch : text) {
            if (ch.unicode() > limit)
                throw unencodable();
        }
        return text.toLatin1();
    }
    case Kind::Iconv: {
        const QByteArray utf8 = text.toUtf8();
        QByteArray bytes;
        // No replacement is given here. The first character that iconv cannot represent makes
        // runIconv return false, and the whole encode throws instead of sending altered text.
        if (!runIconv(m_iconv->fromUtf8, utf8.constData(), utf8.size(), &bytes, nullptr))
            throw unencodable();
        return bytes;
    }
    }
    return QByteArray();
}
