/*
 * Decides whether a text, an element name or a password can go into the settings file, which is
 * XML written in windows-1251, and builds the Russian messages shown when one cannot. Text is
 * checked against the XML character ranges, with surrogate pairs taken whole. A name must encode
 * in windows-1251 and must come back unchanged after libxml2 writes and re-reads it, with parser
 * messages silenced by QuietXml. A password must encode in windows-1251 and be no longer than
 * PasswordForm::MaxLength.
 */
#include "storabletext.h"

#include "common/textcodec.h"
#include "config/password.h"

#include <QList>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The converted bytes are discarded; only the success flag is used.
bool isCp1251(const QString &text)
{
    bool ok = false;
    TextCodec::toCp1251(text, &ok);
    return ok;
}

// Quiet for one call: what the parser would say goes nowhere.
class QuietXml
{
public:
    // Saves the current structured error handler and context, and installs a handler that does
    // nothing. The destructor puts the saved ones back, so the silence lasts only as long as the
    // object.
    QuietXml()
        : m_handler(xmlStructuredError)
        , m_context(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, &QuietXml::ignore);
    }
    ~QuietXml() { xmlSetStructuredErrorFunc(m_context, m_handler); }
    QuietXml(const QuietXml &) = delete;
    QuietXml &operator=(const QuietXml &) = delete;

private:
    static void ignore(void *, xmlErrorPtr) {}

    xmlStructuredErrorFunc m_handler;
    void *m_context;
};

// Whether an element of that name, written in windows-1251 as the settings
// file is, reads back under the same name and outside any namespace: the
// parser takes "xml:a" as "a" in the XML namespace, and "A:B:1" not at all.
bool readsBack(const QByteArray &utf8)
{
    // A document is built with a Settings root and one empty child named by the candidate, dumped
    // in windows-1251 and parsed again. The name passes only if the first child comes back with
    // the same name and no namespace.
    xmlInitParser();
    const QuietXml quiet;
    xmlDoc *doc = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
    if (!doc)
        return false;
    xmlNode *root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar *>("Settings"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNewChild(root, nullptr, reinterpret_cast<const xmlChar *>(utf8.constData()), nullptr);
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &text, &size, "windows-1251");
    xmlFreeDoc(doc);
    // If the dump produced nothing, the name is refused.
    if (!text)
        return false;
    xmlDoc *read = xmlReadMemory(reinterpret_cast<const char *>(text), size, nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlFree(text);
    if (!read)
        return false;
    bool same = false;
    const xmlNode *back = xmlDocGetRootElement(read);
    back = back ? xmlFirstElementChild(const_cast<xmlNode *>(back)) : nullptr;
    // A child in a namespace fails even when its local name matches; for example, "xml:a" returns
    // as "a" in the XML namespace.
    if (back && !back->ns)
        same = xmlStrEqual(back->name, reinterpret_cast<const xmlChar *>(utf8.constData()));
    xmlFreeDoc(read);
    return same;
}

bool isXmlChar(char32_t c)
{
    // These are the Char ranges of the XML 1.0 standard.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The position (from 0, in QChars) of the first character XML cannot hold,
// or -1. An unpaired surrogate counts as such a character.
qsizetype firstNonXmlChar(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid high-low pair is skipped as one character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || !isXmlChar(c.unicode()))
            return i;
    }
    return -1;
}

} // namespace

namespace StorableText {

bool isText(const QString &text)
{
    return firstNonXmlChar(text) < 0;
}

QString textRefusal(const QString &field, const QString &text)
{
    const qsizetype at = firstNonXmlChar(text);
    const char16_t code = at >= 0 ? text.at(at).unicode() : 0;
    // Codes below 0x20 are reported in decimal as control characters. Others are reported as U+
    // and four uppercase hex digits; for a lone surrogate this is that unit's own code.
    const QString what =
        code < 0x20
            ? u"управляющий знак с кодом %1"_s.arg(int(code))
            : u"знак U+%1"_s.arg(QString::number(int(code), 16).toUpper().rightJustified(4, u'0'));
    // The position is reported counting from 1.
    return u"Текст поля \"%1\" нельзя сохранить в файле настроек: в нём %2 (%3-й знак).\n"
           "Удалите этот знак и повторите ввод."_s.arg(field, what, QString::number(at + 1));
}

bool isName(const QString &name)
{
    // Empty or unencodable names are refused before the costly libxml2 round trip.
    if (name.isEmpty() || !isCp1251(name))
        return false;
    // The parser's own rules decide (libxml2's xmlValidateName keeps to an
    // older edition of XML, which the parser does not).
    return readsBack(name.toUtf8());
}

QString nameRefusal(const QString &name)
{
    return u"Имя \"%1\" нельзя сохранить в файле настроек.\n"
           "Допустимы латинские и русские буквы, цифры и знаки \"_\", \"-\", \".\"; "
           "первой должна быть буква или \"_\"."_s.arg(name);
}

QString lengthRefusal(const QString &field, qsizetype length)
{
    return u"Текст поля \"%1\" слишком длинный: %2 знаков, а допустимо не более %3.\n"
           "Сократите его и повторите ввод."_s.arg(field, QString::number(length),
                                                   QString::number(MaxTextLength));
}

bool isPassword(const QString &password)
{
    // The length is counted in QChars.
    return isCp1251(password) && password.size() <= PasswordForm::MaxLength;
}

QString passwordRefusal(const QString &password)
{
    QString bad;
    // Walking code points tests a character outside the BMP as a whole. The first unencodable
    // character is named, and when there is none, the refusal is about length.
    const QList<uint> characters = password.toUcs4();
    for (const uint c : characters) {
        const char32_t code = c;
        const QString one = QString::fromUcs4(&code, 1);
        if (!isCp1251(one)) {
            bad = one;
            break;
        }
    }
    if (bad.isEmpty())
        return u"Пароль длиннее %1 знаков нельзя сохранить в файле настроек: из него "
               "читаются обратно лишь первые %1 знаков."_s.arg(PasswordForm::MaxLength);
    return u"Пароль нельзя сохранить в файле настроек: знак \"%1\" не входит в кодировку "
           "windows-1251."_s.arg(bad);
}

} // namespace StorableText
