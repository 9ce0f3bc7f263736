/*
 * Checks the built-in RTF help texts and how ReplaceRTFParam fills their placeholders. HelpTexts
 * gives each text's raw RTF bytes by name, and Rtf::read parses those bytes into a QTextDocument.
 * The helpers at the top turn that document into a list of paragraph strings, or test the
 * character format of one span inside a paragraph. Data-driven slots pair a text name with its
 * exact paragraphs, placeholders or styles. The replacement tests edit the raw bytes first and
 * parse them afterward, so what they compare is the text a reader would see.
 */
#include "pages/helptexts.h"
#include "pages/rtfreader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The only colour the location placeholders (%sourcedb, %backupdb, %sqlscript) may carry;
// hasColour compares it exactly, so a near-blue fails.
const QColor Blue(0, 0, 255);
// The emphasis colour used in the shutdown and bring-online texts, checked by the "green" rows of
// emphasis_data.
const QColor Green(0, 128, 0);

// The placeholders counted in every text; any of them not listed for a text must occur zero times
// in it, not merely be absent from the listed ones.
const QStringList AllPlaceholders = {
    u"%command"_s,
    u"%menu"_s,
    u"%setuppage"_s,
    u"%button"_s,
    u"%sourcedb"_s,
    u"%backupdb"_s,
    u"%sqlscript"_s,
};

// Gives one string per text block, in document order, including empty blocks; the empty strings in
// the expected lists below are those blank paragraphs.
QStringList paragraphs(const QTextDocument &document)
{
    QStringList result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        result.append(block.text());
    return result;
}

// True when every character of the first `fragment` in paragraph `index`
// (0-based) satisfies `test`; fails the test when the fragment is missing.
bool fragmentHas(const QTextDocument &document, int index, const QString &fragment,
    const std::function<bool(const QTextCharFormat &)> &test)
{
    // An index past the last paragraph gives an invalid block; the validity check below catches
    // it, because an empty fragment would otherwise match at position 0.
    const QTextBlock block = document.findBlockByNumber(index);
    const int start = block.text().indexOf(fragment);
    if (!block.isValid() || start < 0) {
        qWarning("\"%s\" not in paragraph %d", qUtf8Printable(fragment), index + 1);
        return false;
    }
    // The fragment occupies the half-open range [start, end) within the paragraph.
    const int end = start + int(fragment.size());
    // A block is stored as pieces of uniformly formatted text; each piece that overlaps the
    // fragment must pass. For example, with start 4 and end 7, a piece covering 0..5 is tested (5
    // > 4 and 0 < 7), while a piece covering 7..10 is skipped (7 < 7 is false).
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment piece = it.fragment();
        // Piece positions are absolute in the document, so the block's own position is subtracted
        // to compare them with indexOf's offset.
        const int from = piece.position() - block.position();
        const int to = from + piece.length();
        if (to > start && from < end && !test(piece.charFormat()))
            return false;
    }
    return true;
}

bool isBold(const QTextCharFormat &f)
{
    // Counts anything at QFont::Bold weight or heavier as bold, so a heavier weight also passes.
    return f.fontWeight() >= QFont::Bold;
}
bool isUnderlined(const QTextCharFormat &f)
{
    return f.fontUnderline();
}
bool hasColour(const QTextCharFormat &f, const QColor &c)
{
    // Requires the foreground to be set explicitly; text in the default colour has no
    // ForegroundBrush property and never matches.
    return f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().color() == c;
}
bool isPlain(const QTextCharFormat &f)
{
    // Plain means not bold, not underlined and with no explicit colour of any kind, so even an
    // explicit black fails.
    return !isBold(f) && !isUnderlined(f) && !f.hasProperty(QTextFormat::ForegroundBrush);
}

// Returns the same document it was given, so a call can be nested inside an expression, as the
// paragraphs slot does.
QTextDocument *readHelp(const QString &name, QTextDocument *document)
{
    Rtf::read(HelpTexts::load(name), document);
    return document;
}

} // namespace

// Each slot builds its own document from freshly loaded bytes, so no slot depends on state that
// another slot leaves behind.
class TestHelpTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pins both the set of help-text names and the order HelpTexts::names reports them in;
    // conventions_data and filledText_data iterate that same list.
    void elevenTextsInLoadingOrder()
    {
        const QStringList expected = {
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
        // Every listed name must load bytes that begin with the RTF header, and resourcePath shows
        // how a name maps to its resource file.
        QCOMPARE(HelpTexts::names(), expected);
        for (const QString &name : expected) {
            const QByteArray text = HelpTexts::load(name);
            QVERIFY2(text.startsWith("{\\rtf1"), qPrintable(name));
        }
        QCOMPARE(HelpTexts::resourcePath(u"_BACKUPDB"), u":/help/backupdb.rtf"_s);
    }

    // An unknown name must give a null array, not just an empty one, so callers can tell "no such
    // text" apart from empty content.
    void missingTextIsNull() { QVERIFY(HelpTexts::load(u"_NOSUCHTEXT").isNull()); }

    // Paragraph text is compared character for character, blank paragraphs included; any change to
    // wording, punctuation or spacing in a resource file breaks its row.
    void paragraphs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("_CREATEDB")
            << u"_CREATEDB"_s
            << QStringList{
                   u"Будет предпринята попытка создать базу данных, используя SQL сценарий."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для создания базы данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u""_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
                   u"Размещение SQL сценария:"_s,
                   u"%sqlscript"_s,
                   u""_s,
               };
        QTest::newRow("_BACKUPDB")
            << u"_BACKUPDB"_s
            << QStringList{
                   u"Будет предпринята попытка сделать резервную копию базы данных."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для резервирования базы данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage"_s,
                   u""_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button"_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
                   u"Размещение резервной копии базы данных:"_s,
                   u"%backupdb"_s,
               };
        QTest::newRow("_RESTOREDB")
            << u"_RESTOREDB"_s
            << QStringList{
                   u"Будет предпринята попытка восстановления базы данных из файла резервной копии."_s,
                   u""_s,
                   u"!!! ВНИМАНИЕ !!!"_s,
                   u"Во время выполнения операции доступ к базе данных для"_s,
                   u"других пользователей будет временно приостановлен."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для восстановления базы данных из"_s,
                   u"резервной копии, выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
                   u"Размещение резервных копий базы данных:"_s,
                   u"%backupdb"_s,
               };
        QTest::newRow("_VALIDATEDB")
            << u"_VALIDATEDB"_s
            << QStringList{
                   u"Будет проведена проверка целостности базы данных. Наличие возможных ошибок"_s,
                   u"будет отображено в отчете."_s,
                   u""_s,
                   u"!!! ВНИМАНИЕ !!!"_s,
                   u"Во время выполнения операции доступ к базе данных для"_s,
                   u"других пользователей будет временно приостановлен."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для подключения к базе данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u""_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
        QTest::newRow("_REPAIRDB")
            << u"_REPAIRDB"_s
            << QStringList{
                   u"Будет предпринята попытка устранить ошибки в базе данных - поврежденные"_s,
                   u"записи будут помечены как недоступные, в результате чего они будут удалены"_s,
                   u"при следующем Резервировании/Востановлении базы данных."_s,
                   u""_s,
                   u"!!! ВНИМАНИЕ !!!"_s,
                   u"Во время выполнения операции доступ к базе данных для"_s,
                   u"других пользователей будет временно приостановлен."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для подключения к базе данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
        QTest::newRow("_SWEEPDB")
            << u"_SWEEPDB"_s
            << QStringList{
                   u"Будет проведена уборка \"мусора\" в базе данных - удаление неактуальных"_s,
                   u"(устаревших) версий записей данных."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для подключения к базе данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u""_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
        QTest::newRow("_FULLSWEEPDB")
            << u"_FULLSWEEPDB"_s
            << QStringList{
                   u"Будет предпринята попытка полной уборки \"мусора\" посредством последовательных"_s,
                   u"операций резервирования и восстановления базы данных."_s,
                   u""_s,
                   u"!!! ВНИМАНИЕ !!!"_s,
                   u"Во время выполнения операции доступ к базе данных для"_s,
                   u"других пользователей будет временно приостановлен."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для подключения к базе данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u""_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
        // This text has no blank paragraphs, unlike most of the others.
        QTest::newRow("_CLEARTABLES")
            << u"_CLEARTABLES"_s
            << QStringList{
                   u"Выберите таблицы, которые нужно очистить от записей."_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u"Дополнительная информация:"_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
        QTest::newRow("_REPEATCLEARTABLES")
            << u"_REPEATCLEARTABLES"_s
            << QStringList{
                   u"Не все таблицы были очищены от записей!"_s,
                   u"В представленном ниже списке отмечены таблицы, которые не удалось очистить."_s,
               };
        // The sixth paragraph holds the warning label, a tab and the first words of the warning in
        // one block; shutdownWarningBlock checks how it is laid out.
        QTest::newRow("_SHUTDOWNDB")
            << u"_SHUTDOWNDB"_s
            << QStringList{
                   u"Будет предпринята попытка получения эксклюзивного доступа к базе данных."_s,
                   u"В случае успешного завершения операции только пользователь SYSDBA"_s,
                   u"будет иметь доступ к базе."_s,
                   u"Чтобы снять эксклюзивный режим доступа, выполните команду %command."_s,
                   u""_s,
                   u"!!! ВНИМАНИЕ !!!\tВо время выполнения операции все подключенные"_s,
                   u"к базе данных пользователи будут принудительно"_s,
                   u"отключены."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для доступа к базе данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
        QTest::newRow("_BRINGONLINEDB")
            << u"_BRINGONLINEDB"_s
            << QStringList{
                   u"Будет предпринята попытка перевода базы данны в многопользовательский режим."_s,
                   u"В случае успешного завершения операции любой зарегестрированный на сервере"_s,
                   u"пользователь будет иметь доступ к базе."_s,
                   u""_s,
                   u"Чтобы установить эксклюзивный режим доступа, выполните команду %command."_s,
                   u""_s,
                   u"Чтобы изменить настройки, необходимые для доступа к базе данных,"_s,
                   u"выберите пункт главного меню %menu, закладку %setuppage."_s,
                   u""_s,
                   u"Чтобы приступить к выполнению, нажмите кнопку %button."_s,
                   u""_s,
                   u"Дополнительная информация:"_s,
                   u""_s,
                   u"Размещение базы данных:"_s,
                   u"%sourcedb"_s,
               };
    }

    // The leading :: selects the free helper, because the slot's own name hides it inside the
    // class.
    void paragraphs()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QTextDocument document;
        QCOMPARE(::paragraphs(*readHelp(name, &document)), expected);
    }

    // Each text holds exactly the placeholders the main window fills for it,
    // each once.
    void placeholders_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        // These four occur in most texts; the rows add a text's extra placeholders to them or list
        // fewer where a text lacks some.
        const QStringList common = {u"%menu"_s, u"%setuppage"_s, u"%button"_s, u"%sourcedb"_s};
        QTest::newRow("_CREATEDB") << u"_CREATEDB"_s << common + QStringList{u"%sqlscript"_s};
        QTest::newRow("_BACKUPDB") << u"_BACKUPDB"_s << common + QStringList{u"%backupdb"_s};
        QTest::newRow("_RESTOREDB") << u"_RESTOREDB"_s << common + QStringList{u"%backupdb"_s};
        QTest::newRow("_VALIDATEDB") << u"_VALIDATEDB"_s << common;
        QTest::newRow("_REPAIRDB") << u"_REPAIRDB"_s << common;
        QTest::newRow("_SWEEPDB") << u"_SWEEPDB"_s << common;
        QTest::newRow("_FULLSWEEPDB") << u"_FULLSWEEPDB"_s << common;
        QTest::newRow("_CLEARTABLES")
            << u"_CLEARTABLES"_s << QStringList{u"%button"_s, u"%sourcedb"_s};
        QTest::newRow("_REPEATCLEARTABLES") << u"_REPEATCLEARTABLES"_s << QStringList{};
        QTest::newRow("_SHUTDOWNDB") << u"_SHUTDOWNDB"_s << QStringList{u"%command"_s} + common;
        QTest::newRow("_BRINGONLINEDB")
            << u"_BRINGONLINEDB"_s << QStringList{u"%command"_s} + common;
    }

    // Counts literal byte occurrences in the raw RTF, so a placeholder must appear unbroken in the
    // source; if formatting control words split it, it counts as zero, and ReplaceRTFParam, which
    // also works on the raw bytes in the tests below, would not find it either.
    void placeholders()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        const QByteArray text = HelpTexts::load(name);
        for (const QString &placeholder : AllPlaceholders) {
            // toLatin1 is enough here because every placeholder name is ASCII.
            const int count = int(text.count(placeholder.toLatin1()));
            QCOMPARE(count, expected.contains(placeholder) ? 1 : 0);
        }
    }

    // The conventions every text follows: bold names, blue locations, the
    // underlined and indented caption, the bold warning with its indented block.
    void conventions_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : HelpTexts::names())
            QTest::newRow(qPrintable(name)) << name;
    }

    void conventions()
    {
        QFETCH(QString, name);
        QTextDocument document;
        readHelp(name, &document);
        const QStringList text = ::paragraphs(document);
        for (int i = 0; i < text.size(); ++i) {
            const QString &p = text.at(i);
            const QTextBlockFormat block = document.findBlockByNumber(i).blockFormat();
            // Command, menu, page and button names must be bold across the whole placeholder.
            for (const QString &ph : {u"%command"_s, u"%menu"_s, u"%setuppage"_s, u"%button"_s}) {
                if (p.contains(ph))
                    QVERIFY2(fragmentHas(document, i, ph, isBold), qPrintable(ph));
            }
            for (const QString &ph : {u"%sourcedb"_s, u"%backupdb"_s, u"%sqlscript"_s}) {
                if (p.contains(ph)) {
                    // A location placeholder must fill its paragraph alone, so the value that
                    // replaces it also stands on a line of its own.
                    QCOMPARE(p, ph); // a line of its own
                    QVERIFY(fragmentHas(document, i, ph,
                        [](const QTextCharFormat &f) { return hasColour(f, Blue) && !isBold(f); }));
                    // The paragraph before the location line is its caption, which starts with
                    // "Размещение".
                    QVERIFY(i > 0 && text.at(i - 1).startsWith(u"Размещение"_s));
                }
            }
            if (p == u"Дополнительная информация:"_s) {
                QVERIFY(fragmentHas(document, i, p, isUnderlined));
                // The caption is indented by its first line only: a positive text indent with zero
                // left margin.
                QVERIFY(block.textIndent() > 0);
                QCOMPARE(block.leftMargin(), 0.0);
            }
            if (p.startsWith(u"!!! ВНИМАНИЕ !!!"_s)) {
                QVERIFY(fragmentHas(document, i, u"!!! ВНИМАНИЕ !!!"_s, isBold));
                // The two paragraphs after the warning label are indented as a block, and the
                // third returns to the left edge; every warning is therefore followed by at least
                // three paragraphs.
                for (int j = i + 1; j <= i + 2; ++j)
                    QVERIFY(document.findBlockByNumber(j).blockFormat().leftMargin() > 0);
                QCOMPARE(document.findBlockByNumber(i + 3).blockFormat().leftMargin(), 0.0);
            }
            // Paragraphs that start with "Чтобы" must keep that word free of any emphasis.
            if (p.startsWith(u"Чтобы"_s))
                QVERIFY(fragmentHas(document, i, u"Чтобы"_s, isPlain));
        }
    }

    void emphasis_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("paragraph"); // 1-based, as the texts are listed
        QTest::addColumn<QString>("fragment");
        // The style names are mapped to format tests in emphasis; any name not matched there,
        // "plain" included, falls back to isPlain.
        QTest::addColumn<QString>("style");
        QTest::newRow("shutdown только") << u"_SHUTDOWNDB"_s << 2 << u"только"_s << u"green"_s;
        QTest::newRow("shutdown SYSDBA") << u"_SHUTDOWNDB"_s << 2 << u"SYSDBA"_s << u"green"_s;
        QTest::newRow("shutdown пользователь")
            << u"_SHUTDOWNDB"_s << 2 << u"пользователь"_s << u"plain"_s;
        QTest::newRow("shutdown иметь доступ")
            << u"_SHUTDOWNDB"_s << 3 << u"иметь доступ"_s << u"green"_s;
        QTest::newRow("shutdown к базе") << u"_SHUTDOWNDB"_s << 3 << u"к базе."_s << u"plain"_s;
        QTest::newRow("shutdown warning text")
            << u"_SHUTDOWNDB"_s << 6 << u"Во время"_s << u"plain"_s;
        QTest::newRow("online любой")
            << u"_BRINGONLINEDB"_s << 2 << u"любой зарегестрированный"_s << u"green"_s;
        QTest::newRow("online на сервере")
            << u"_BRINGONLINEDB"_s << 2 << u"на сервере"_s << u"plain"_s;
        QTest::newRow("online пользователь")
            << u"_BRINGONLINEDB"_s << 3 << u"пользователь"_s << u"green"_s;
        QTest::newRow("online иметь доступ")
            << u"_BRINGONLINEDB"_s << 3 << u"иметь доступ"_s << u"green"_s;
        QTest::newRow("online будет") << u"_BRINGONLINEDB"_s << 3 << u"будет"_s << u"plain"_s;
        QTest::newRow("repeat не удалось")
            << u"_REPEATCLEARTABLES"_s << 2 << u"не удалось"_s << u"bold underline"_s;
        QTest::newRow("repeat очистить")
            << u"_REPEATCLEARTABLES"_s << 2 << u"очистить."_s << u"plain"_s;
        QTest::newRow("repeat first line")
            << u"_REPEATCLEARTABLES"_s << 1 << u"Не все таблицы"_s << u"plain"_s;
        QTest::newRow("backup menu") << u"_BACKUPDB"_s << 4 << u"%menu"_s << u"bold"_s;
        QTest::newRow("backup after menu") << u"_BACKUPDB"_s << 4 << u", закладку"_s << u"plain"_s;
    }

    void emphasis()
    {
        QFETCH(QString, name);
        QFETCH(int, paragraph);
        QFETCH(QString, fragment);
        QFETCH(QString, style);
        QTextDocument document;
        readHelp(name, &document);
        std::function<bool(const QTextCharFormat &)> test;
        if (style == u"green"_s)
            test = [](const QTextCharFormat &f) { return hasColour(f, Green) && !isBold(f); };
        else if (style == u"bold underline"_s)
            test = [](const QTextCharFormat &f) { return isBold(f) && isUnderlined(f); };
        else if (style == u"bold"_s)
            test = isBold;
        else
            test = isPlain;
        // Converts the 1-based paragraph number from the data table to the 0-based block number.
        QVERIFY(fragmentHas(document, paragraph - 1, fragment, test));
    }

    // The text after the shutdown warning's tab lines up with the two
    // indented lines under it.
    void shutdownWarningBlock()
    {
        QTextDocument document;
        readHelp(u"_SHUTDOWNDB"_s, &document);
        const QTextBlockFormat warning = document.findBlockByNumber(5).blockFormat();
        QVERIFY(document.findBlockByNumber(5).text().contains(u'\t'));
        QVERIFY(warning.leftMargin() > 0);
        // A hanging indent: a negative first-line indent equal to the margin starts the label at
        // the left edge, and the single tab stop at the margin puts the text after the tab in line
        // with blocks 6 and 7.
        QCOMPARE(warning.textIndent(), -warning.leftMargin());
        QCOMPARE(warning.tabPositions().size(), 1);
        QCOMPARE(warning.tabPositions().first().position, warning.leftMargin());
        for (int i = 6; i <= 7; ++i)
            QCOMPARE(
                document.findBlockByNumber(i).blockFormat().leftMargin(), warning.leftMargin());
        // Block 8 is the blank paragraph after the warning; the indentation must end there.
        QCOMPARE(document.findBlockByNumber(8).blockFormat().leftMargin(), 0.0);
    }

    // Every byte of the encoded value becomes a \'hh escape, ASCII punctuation included, and the
    // placeholder's own characters are removed.
    void replaceWritesEveryByteAsHexEscape()
    {
        QByteArray text = "{\\rtf1 x%sourcedb y}";
        ReplaceRTFParam(text, u"%sourcedb", u"Б:");
        QCOMPARE(text, QByteArray("{\\rtf1 x\\'C1\\'3A y}"));
    }

    // Only the first match is replaced; a later identical placeholder stays literal.
    void replaceOnlyTheFirstOccurrence()
    {
        QByteArray text = "{\\rtf1 %menu and %menu}";
        ReplaceRTFParam(text, u"%menu", u"A");
        QCOMPARE(text, QByteArray("{\\rtf1 \\'41 and %menu}"));
    }

    // Both a placeholder absent from the text and an empty placeholder name leave the bytes
    // identical.
    void replaceWithoutPlaceholderChangesNothing()
    {
        const QByteArray original = HelpTexts::load(u"_REPEATCLEARTABLES");
        QByteArray text = original;
        ReplaceRTFParam(text, u"%sourcedb", u"C:\\db.fdb");
        QCOMPARE(text, original);
        ReplaceRTFParam(text, u"", u"x");
        QCOMPARE(text, original);
    }

    // In _VALIDATEDB the %sourcedb line is the last paragraph, so an empty value leaves that
    // paragraph empty rather than removing it.
    void replaceWithEmptyValueRemovesPlaceholder()
    {
        QByteArray text = HelpTexts::load(u"_VALIDATEDB");
        ReplaceRTFParam(text, u"%sourcedb", u"");
        QTextDocument document;
        Rtf::read(text, &document);
        QCOMPARE(::paragraphs(document).last(), QString());
    }

    // Values that would break the RTF if inserted as they are, and values
    // outside windows-1251, show unchanged.
    void replacedValueShowsUnchanged_data()
    {
        // These values mix backslashes, braces, RTF-like control text, characters outside the code
        // page and placeholder names.
        QTest::addColumn<QString>("value");
        QTest::newRow("cyrillic path") << u"C:\\Базы данных\\{Склад}\\склад.fdb"_s;
        QTest::newRow("server alias") << u"сервер/3050:D:\\Учёт\\база.fdb"_s;
        QTest::newRow("rtf control text") << u"\\par}{\\b x}\\'41\\u1041?"_s;
        QTest::newRow("outside code page") << u"/data/日本/€ ŝ 😀.fdb"_s;
        QTest::newRow("percent") << u"%menu %sourcedb 100%"_s;
    }

    void replacedValueShowsUnchanged()
    {
        QFETCH(QString, value);
        QByteArray text = HelpTexts::load(u"_BACKUPDB");
        // The %sourcedb value must appear once, as typed, even when it contains text that looks
        // like another placeholder.
        ReplaceRTFParam(text, u"%sourcedb", value);
        // Nothing but 7-bit text reaches the RTF.
        for (const char c : text)
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
        // Thirteen paragraphs is the _BACKUPDB count from paragraphs_data; index 10 is its
        // %sourcedb line, so an extra or lost paragraph caused by the value is caught here.
        QTextDocument document;
        Rtf::read(text, &document);
        const QStringList shown = ::paragraphs(document);
        QCOMPARE(shown.size(), 13);
        QCOMPARE(shown.at(10), value);
        // The inserted value takes over the placeholder's blue at every character.
        QVERIFY(fragmentHas(
            document, 10, value, [](const QTextCharFormat &f) { return hasColour(f, Blue); }));
    }

    void cyrillicPathHasOneEscapePerByte()
    {
        // The braces and backslashes in this path would be RTF syntax if inserted raw.
        const QString path = u"D:\\Склад\\{1}.fdb"_s;
        QByteArray text = "%sourcedb";
        ReplaceRTFParam(text, u"%sourcedb", path);
        // One escape per character shows that each character of this path turns into a single
        // byte, Cyrillic letters included.
        QCOMPARE(text.count("\\'"), qsizetype(path.size()));
        // Checks the escapes for the path's first six characters, in the order they occur in the
        // path.
        QVERIFY(text.startsWith("\\'44\\'3A\\'5C\\'D1\\'EA\\'EB"));
    }

    // Filling every placeholder, as the main window does before docking a
    // page, gives the text of the paragraphs with the values in place, in the
    // emphasis of the placeholder they replace.
    void filledText_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : HelpTexts::names())
            QTest::newRow(qPrintable(name)) << name;
    }

    void filledText()
    {
        QFETCH(QString, name);
        // The values contain no '%' and therefore no placeholder name, so a later replacement can
        // never hit text inserted by an earlier one.
        const QList<std::pair<QString, QString>> values = {
            {u"%command"_s, u"Присоединить"_s},
            {u"%menu"_s, u"Настройки\\Конфигурация"_s},
            {u"%setuppage"_s, u"Базы данных"_s},
            {u"%button"_s, u"Выполнить"_s},
            {u"%sourcedb"_s, u"localhost:/var/lib/базы/{main}.fdb"_s},
            {u"%sqlscript"_s, u"/home/admin/create.sql"_s},
            {u"%backupdb"_s, u"/backup/main 12-05-24 10-30.fbk"_s},
        };
        QTextDocument plain;
        readHelp(name, &plain);
        // The expected paragraphs come from the unfilled text, so this test needs no hand-written
        // copy of any text.
        QStringList expected = ::paragraphs(plain);

        QByteArray text = HelpTexts::load(name);
        // ReplaceRTFParam replaces only the first occurrence while QString::replace replaces all;
        // the two agree because the placeholders test allows each placeholder at most once per
        // text.
        for (const auto &[placeholder, value] : values) {
            ReplaceRTFParam(text, placeholder, value);
            for (QString &p : expected)
                p.replace(placeholder, value);
        }
        QTextDocument document;
        Rtf::read(text, &document);
        QCOMPARE(::paragraphs(document), expected);
        // The %menu value must stay bold like the placeholder it replaced; its backslash also
        // checks that escaping does not split the emphasis.
        for (int i = 0; i < expected.size(); ++i) {
            if (expected.at(i).contains(u"Настройки\\Конфигурация"_s))
                QVERIFY(fragmentHas(document, i, u"Настройки\\Конфигурация"_s, isBold));
        }
    }
};

// QTEST_MAIN provides main() and runs every private slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestHelpTexts)
#include "tst_helptexts.moc"
