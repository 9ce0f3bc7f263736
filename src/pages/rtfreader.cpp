#include "rtfreader.h"

#include "common/textcodec.h"

#include <QColor>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace Rtf {

namespace {

// Bounds that keep hostile numbers from reaching the layout engine.
constexpr int MaxTwips = 31680; // 22 inches
// 400 half-points are 200 points; larger \fs values are clamped to it.
constexpr int MaxHalfPoints = 400;
// Tab stops beyond this many in one paragraph are dropped.
constexpr int MaxTabStops = 64;
constexpr int MaxColours = 1024;
// Deeper groups are counted, not stored: their content keeps the formatting
// of the deepest stored group.
constexpr std::size_t MaxDepth = 256;

// The destination lives in the group state, so Skip or ColourTable ends when the group that set it
// closes.
enum class Destination { Text, ColourTable, Skip };

struct CharState
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int colour = 0; // index into the colour table; 0 is the default colour
    int halfPoints = 0; // 0: the document's default size

    bool operator==(const CharState &) const = default;
};

struct ParaState
{
    int left = 0; // twips
    int right = 0;
    int first = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
    QList<int> tabs;
};

// Copied whole on each '{', so changes made inside a group are lost at its '}'.
struct GroupState
{
    CharState chars;
    ParaState para;
    int unicodeSkip = 1;
    Destination destination = Destination::Text;
};

// Destinations that carry no text to show.
constexpr std::array skippedDestinations = {"fonttbl", "stylesheet", "info", "pict", "object",
    "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf",
    "footnote", "fldinst", "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator",
    "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "filetbl", "pntext",
    "pntxta", "pntxtb", "nonshppict", "bkmkstart", "bkmkend", "userprops", "docvar"};

// After twipsToPixels the bound is ±2112 pixels.
int clampTwips(int value)
{
    return std::clamp(value, -MaxTwips, MaxTwips);
}

// e.g. 720 twips, half an inch, become 48 pixels.
qreal twipsToPixels(int twips)
{
    // 1440 twips to the inch, 96 pixels to the inch.
    return qreal(twips) / 15.0;
}

class Reader
{
public:
    Reader(QByteArrayView input, QTextDocument *document)
        : m_in(input)
        , m_cursor(document)
    {
        // The base entry is never popped (closeGroup keeps at least one), so state() always has a
        // group to return.
        m_stack.emplace_back();
    }

    void run();

private:
    GroupState &state() { return m_stack.back(); }

    void openGroup();
    void closeGroup();
    void readControl();
    void controlWord(QByteArrayView word, bool hasParam, int param);
    void controlSymbol(char symbol);
    void byteText(unsigned char byte);
    void text(QChar ch);
    void unicode(int param);
    bool consumeSkip();

    void flush();
    void ensureBlock();
    void endParagraph();
    void endColour();
    QTextCharFormat charFormat(const CharState &chars) const;
    static QTextBlockFormat blockFormat(const ParaState &para);

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    QTextCursor m_cursor;
    std::vector<GroupState> m_stack;
    int m_overflowDepth = 0;
    bool m_ignorableNext = false; // after \*: the next word names a destination to skip
    int m_pendingSkip = 0; // replacement characters of the last \uN still to skip
    bool m_pendingBreak = false; // a \par ended the current block; open the next lazily
    QString m_run;
    CharState m_runFormat;
    QList<QColor> m_colours;
    int m_red = -1;
    int m_green = -1;
    int m_blue = -1;
};

void Reader::run()
{
    m_cursor.beginEditBlock();
    while (m_pos < m_in.size()) {
        const auto byte = static_cast<unsigned char>(m_in[m_pos]);
        if (byte == 0)
            break; // resources are zero-terminated
        ++m_pos;
        switch (byte) {
        case '{':
            openGroup();
            break;
        case '}':
            closeGroup();
            break;
        case '\\':
            readControl();
            break;
        // Raw line ends are not text; only a backslash before a line end ends a paragraph (see
        // controlSymbol).
        case '\r':
        case '\n':
            break;
        default:
            byteText(byte);
            break;
        }
    }
    // Text after the last control word or brace is still pending here.
    flush();
    m_cursor.endEditBlock();
}

void Reader::openGroup()
{
    flush();
    m_pendingSkip = 0;
    m_ignorableNext = false;
    // Past MaxDepth no state is pushed; the count lets the matching '}' close the uncounted group
    // instead of popping a stored one.
    if (m_stack.size() >= MaxDepth)
        ++m_overflowDepth;
    else
        m_stack.push_back(m_stack.back());
}

void Reader::closeGroup()
{
    flush();
    m_pendingSkip = 0;
    m_ignorableNext = false;
    if (m_overflowDepth > 0)
        --m_overflowDepth;
    else if (m_stack.size() > 1)
        m_stack.pop_back();
    // A surplus closing brace has no group to end.
}

void Reader::readControl()
{
    if (m_pos >= m_in.size())
        return;
    const char first = m_in[m_pos];
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    if (!letter) {
        ++m_pos;
        controlSymbol(first);
        return;
    }

    const qsizetype start = m_pos;
    while (m_pos < m_in.size()) {
        const char c = m_in[m_pos];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            break;
        ++m_pos;
    }
    const QByteArrayView word = m_in.sliced(start, m_pos - start);

    bool negative = false;
    // '-' is taken as a sign only when a digit follows it.
    if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && m_in[m_pos + 1] >= '0'
        && m_in[m_pos + 1] <= '9') {
        negative = true;
        ++m_pos;
    }
    bool hasParam = false;
    long long value = 0;
    while (m_pos < m_in.size() && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
        hasParam = true;
        // Clamping on each digit keeps the value from overflowing and within int, e.g.
        // \fs99999999999 passes 1000000000, which the handler then bounds.
        value = std::min(value * 10 + (m_in[m_pos] - '0'), 1'000'000'000LL);
        ++m_pos;
    }
    // Only one space is the delimiter; a second space is text.
    if (m_pos < m_in.size() && m_in[m_pos] == ' ')
        ++m_pos; // the delimiter belongs to the word
    controlWord(word, hasParam, int(negative ? -value : value));
}

bool Reader::consumeSkip()
{
    if (m_pendingSkip <= 0)
        return false;
    --m_pendingSkip;
    return true;
}

void Reader::controlSymbol(char symbol)
{
    if (symbol == '\'') {
        int byte = 0;
        int digits = 0;
        while (digits < 2 && m_pos < m_in.size()) {
            const char c = m_in[m_pos];
            int nibble = -1;
            if (c >= '0' && c <= '9')
                nibble = c - '0';
            else if (c >= 'a' && c <= 'f')
                nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                nibble = c - 'A' + 10;
            if (nibble < 0)
                break;
            byte = byte * 16 + nibble;
            ++digits;
            ++m_pos;
        }
        // A short or zero escape is dropped along with the digits it read, e.g. "\'4g" loses the
        // '4' and keeps 'g' as text.
        if (digits == 2 && byte != 0)
            byteText(static_cast<unsigned char>(byte));
        return;
    }
    if (consumeSkip())
        return;
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        text(QChar::fromLatin1(symbol));
        break;
    case '~':
        text(QChar(QChar::Nbsp));
        break;
    case '_':
        text(QChar(0x2011));
        break;
    case '*':
        m_ignorableNext = true;
        break;
    case '\r':
    case '\n':
        if (state().destination == Destination::Text)
            endParagraph();
        break;
    default:
        break; // \- (optional hyphen), \| and \: show nothing
    }
}

void Reader::controlWord(QByteArrayView word, bool hasParam, int param)
{
    GroupState &st = state();

    // \bin comes before the skip and destination checks because its data must be stepped over in
    // every destination; the jump stops at the end of input.
    if (word == "bin") {
        // Raw data follows; it must not be read as RTF.
        if (hasParam && param > 0)
            m_pos += std::min<qsizetype>(param, m_in.size() - m_pos);
        return;
    }
    if (word == "u") {
        unicode(param);
        return;
    }
    // Any other word counts as one replacement character.
    if (consumeSkip())
        return;
    // Text gathered so far is inserted before the word can change the formatting it was gathered
    // under.
    flush();

    // Inside a skipped group every word is ignored until the group closes.
    if (st.destination == Destination::Skip)
        return;
    // The word after \* is skipped whatever it names, even colortbl.
    if (m_ignorableNext) {
        // We show none of the optional destinations.
        m_ignorableNext = false;
        st.destination = Destination::Skip;
        return;
    }
    if (word == "colortbl") {
        st.destination = Destination::ColourTable;
        return;
    }
    for (const char *name : skippedDestinations) {
        if (word == QByteArrayView(name)) {
            st.destination = Destination::Skip;
            return;
        }
    }
    // Only the colour components matter here; without a parameter a component is 0, and \red300
    // gives 255.
    if (st.destination == Destination::ColourTable) {
        const int component = std::clamp(param, 0, 255);
        if (word == "red")
            m_red = component;
        else if (word == "green")
            m_green = component;
        else if (word == "blue")
            m_blue = component;
        return;
    }

    // \b and \b1 switch on, \b0 off.
    const bool on = !hasParam || param != 0;
    CharState &chars = st.chars;
    ParaState &para = st.para;
    if (word == "par" || word == "sect" || word == "row") {
        endParagraph();
    } else if (word == "line") {
        text(QChar(QChar::LineSeparator));
    } else if (word == "tab" || word == "cell") {
        text(u'\t');
    } else if (word == "emdash") {
        text(QChar(0x2014));
    } else if (word == "endash") {
        text(QChar(0x2013));
    } else if (word == "bullet") {
        text(QChar(0x2022));
    } else if (word == "lquote") {
        text(QChar(0x2018));
    } else if (word == "rquote") {
        text(QChar(0x2019));
    } else if (word == "ldblquote") {
        text(QChar(0x201C));
    } else if (word == "rdblquote") {
        text(QChar(0x201D));
    } else if (word == "uc") {
        st.unicodeSkip = std::clamp(param, 0, 16);
    } else if (word == "plain") {
        chars = CharState();
    } else if (word == "b") {
        chars.bold = on;
    } else if (word == "i") {
        chars.italic = on;
    } else if (word == "ulnone") {
        chars.underline = false;
    } else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "ulth"
        || word == "uldash" || word == "ulwave") {
        chars.underline = on;
    } else if (word == "cf") {
        // A negative index falls back to the default colour.
        chars.colour = std::max(param, 0);
    } else if (word == "fs") {
        // \fs alone restores the default size; \fs24 becomes 12 points in charFormat.
        chars.halfPoints = hasParam ? std::clamp(param, 0, MaxHalfPoints) : 0;
    } else if (word == "pard") {
        para = ParaState();
    } else if (word == "li") {
        para.left = clampTwips(param);
    } else if (word == "ri") {
        para.right = clampTwips(param);
    } else if (word == "fi") {
        para.first = clampTwips(param);
    } else if (word == "ql") {
        para.alignment = Qt::AlignLeft;
    } else if (word == "qr") {
        para.alignment = Qt::AlignRight;
    } else if (word == "qc") {
        para.alignment = Qt::AlignHCenter;
    } else if (word == "qj") {
        para.alignment = Qt::AlignJustify;
    } else if (word == "tx") {
        // Stops keep their order of appearance; zero or negative positions are ignored.
        if (para.tabs.size() < MaxTabStops && param > 0)
            para.tabs.append(clampTwips(param));
    }
    // Every other word changes nothing we show.
}

void Reader::unicode(int param)
{
    const int unit = param < 0 ? param + 0x10000 : param;
    if (unit > 0 && unit <= 0xFFFF)
        text(QChar(char16_t(unit)));
    m_pendingSkip = state().unicodeSkip;
}

void Reader::byteText(unsigned char byte)
{
    if (consumeSkip())
        return;
    if (byte == '\t') {
        text(u'\t');
        return;
    }
    // Other control bytes, including raw line ends that reach here, show nothing.
    if (byte < 0x20)
        return;
    if (byte < 0x80) {
        text(QChar::fromLatin1(char(byte)));
        return;
    }
    // Bytes from 0x80 up are decoded as windows-1251, one byte at a time.
    const QString decoded = TextCodec::fromCp1251(QByteArray(1, char(byte)));
    text(decoded.at(0));
}

void Reader::text(QChar ch)
{
    GroupState &st = state();
    // In the colour table, text matters only as the ';' that closes an entry.
    if (st.destination == Destination::ColourTable) {
        if (ch == u';')
            endColour();
        return;
    }
    if (st.destination != Destination::Text)
        return;
    // A formatting change ends the current run: the old run is inserted, and the new one starts
    // with the current formatting.
    if (!m_run.isEmpty() && m_runFormat != st.chars)
        flush();
    if (m_run.isEmpty())
        m_runFormat = st.chars;
    m_run.append(ch);
}

void Reader::endColour()
{
    if (m_colours.size() < MaxColours) {
        // An entry with no component is "auto"; charFormat skips invalid colours, e.g.
        // "{\colortbl;\red255\green0\blue0;}" gives entry 0 auto and entry 1 (255, 0, 0). A
        // missing component of a partial entry becomes 0.
        if (m_red < 0 && m_green < 0 && m_blue < 0)
            m_colours.append(QColor()); // "auto": the display's own text colour
        else
            m_colours.append(QColor(std::max(m_red, 0), std::max(m_green, 0), std::max(m_blue, 0)));
    }
    // Each entry starts from nothing, so one entry's components do not leak into the next.
    m_red = m_green = m_blue = -1;
}

void Reader::flush()
{
    if (m_run.isEmpty())
        return;
    // The block takes the paragraph state that holds when its first text is inserted.
    ensureBlock();
    m_cursor.insertText(m_run, charFormat(m_runFormat));
    m_run.clear();
}

void Reader::ensureBlock()
{
    // The deferred \par opens its block only now that content follows.
    if (m_pendingBreak) {
        m_cursor.insertBlock();
        m_pendingBreak = false;
    }
    m_cursor.setBlockFormat(blockFormat(state().para));
    // An empty paragraph gets the current character format too, e.g. its font size.
    m_cursor.setBlockCharFormat(charFormat(state().chars));
}

void Reader::endParagraph()
{
    // Two \par in a row still give an empty paragraph: the second one opens the block the first
    // deferred and defers another.
    flush();
    ensureBlock();
    // The next block is opened only when something follows, so a final \par
    // leaves no empty paragraph behind.
    m_pendingBreak = true;
}

QTextCharFormat Reader::charFormat(const CharState &chars) const
{
    QTextCharFormat format;
    format.setFontWeight(chars.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(chars.italic);
    format.setFontUnderline(chars.underline);
    // 0 leaves the size unset, so the document's default applies.
    if (chars.halfPoints > 0)
        format.setFontPointSize(chars.halfPoints / 2.0);
    // Index 0, an index past the table, or an auto entry leaves the colour unset, so the display's
    // text colour shows.
    if (chars.colour > 0 && chars.colour < m_colours.size() && m_colours.at(chars.colour).isValid())
        format.setForeground(m_colours.at(chars.colour));
    return format;
}

QTextBlockFormat Reader::blockFormat(const ParaState &para)
{
    QTextBlockFormat format;
    format.setAlignment(para.alignment);
    format.setLeftMargin(twipsToPixels(para.left));
    format.setRightMargin(twipsToPixels(para.right));
    format.setTextIndent(twipsToPixels(para.first));
    if (!para.tabs.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (const int twips : para.tabs)
            tabs.append(QTextOption::Tab(twipsToPixels(twips), QTextOption::LeftTab));
        format.setTabPositions(tabs);
    }
    return format;
}

} // namespace

void read(QByteArrayView rtf, QTextDocument *document)
{
    if (!document)
        return;
    // Undo is off while the content is replaced, so the reading leaves no undo steps; the previous
    // setting is restored afterwards.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    document->clear();
    Reader(rtf, document).run();
    document->setUndoRedoEnabled(undo);
}

QString toPlainText(QByteArrayView rtf)
{
    QTextDocument document;
    read(rtf, &document);
    return document.toPlainText();
}

} // namespace Rtf
