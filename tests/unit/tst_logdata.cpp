/*
 * Tests TLogData, which appends stamped lines to a log file. Each line starts with the local short
 * date and long time, without a time zone, then a blank. Line breaks in the text become blanks and
 * passwords in statements are masked. The file starts anew once it is past a size limit, and lines
 * are dropped when there is no file name or no writable place. Helpers read the file back and
 * strip the stamp by trying the stamps of the last ten seconds.
 */
#include "config/logdata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QStringList logLines(const QString &path)
{
    QStringList lines = QString::fromUtf8(readBytes(path)).split(u'\n');
    // A final newline leaves an empty last piece after split; dropping it makes each entry one
    // written line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The short date, a blank and the long time as the system writes it, less
// its time zone.
QString stampFormat()
{
    const QLocale locale = QLocale::system();
    QString time = locale.timeFormat(QLocale::LongFormat);
    // A run of t standing alone, with the blanks before it, is the time zone in a Qt format, so
    // removing it leaves only the time.
    time.remove(QRegularExpression(u"\\s*\\bt+\\b"_s));
    return locale.dateFormat(QLocale::ShortFormat) + u' ' + time.trimmed();
}

// The text of a line written in the last few seconds, after its time stamp
// and the blank that follows it.
QString textOf(const QString &line)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Tries the current second and each of the nine before it, so a line written a moment ago
    // still matches even if a second boundary fell in between.
    for (int back = 0; back < 10; ++back) {
        const QString stamp = QLocale::system().toString(now.addSecs(-back), stampFormat()) + u' ';
        if (line.startsWith(stamp))
            return line.mid(stamp.size());
    }
    // A line with no recent stamp gives a marker that never equals an expected text, so the
    // comparison fails visibly.
    return u"<no stamp>"_s;
}

} // namespace

class TestLogData : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves the whole run, and freshPath numbers each file so that no two
    // cases share one.
    QTemporaryDir m_dir;
    int m_counter = 0;

    QString freshPath() { return m_dir.filePath(u"log-%1.except"_s.arg(++m_counter)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with a well-known name, so that its absence can be seen.
        qputenv("TZ", "UTC");
    }

    void globalPointer()
    {
        {
            TLogData log;
            // LogData points at the live instance while it exists and is back to nullptr once that
            // instance is destroyed.
            QCOMPARE(LogData, &log);
            QCOMPARE(log.MaxSizeKB(), 512);
        }
        QCOMPARE(LogData, nullptr);
    }

    void nothingBeforeFileName()
    {
        TLogData log;
        // A line added before any file name is dropped rather than kept for later, and naming a
        // file does not create it.
        log.Add(u"lost"_s);
        const QString file = freshPath();
        log.SetFileName(file);
        QVERIFY(!QFile::exists(file));
        log.Add(u"kept"_s);
        QCOMPARE(logLines(file).size(), 1);
        QCOMPARE(textOf(logLines(file).first()), u"kept"_s);
    }

    void lineFormat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << u"Ошибка соединения"_s << u"Ошибка соединения"_s;
        QTest::newRow("LF") << u"a\nb"_s << u"a b"_s;
        // CR and LF each become one blank, so CR LF gives two blanks and a whole entry stays on
        // one line.
        QTest::newRow("CR LF") << u"a\r\nb"_s << u"a  b"_s;
        QTest::newRow("CR") << u"\ra\r"_s << u" a "_s;
        QTest::newRow("empty") << QString() << QString();
    }

    void lineFormat()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const QString file = freshPath();
        TLogData log;
        log.SetFileName(file);
        const QDateTime before = QDateTime::currentDateTime();
        log.Add(text);
        const QDateTime after = QDateTime::currentDateTime();
        const QByteArray bytes = readBytes(file);
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(!bytes.contains('\r'));
        const QStringList lines = logLines(file);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(textOf(lines.first()), written);

        // The stamp is the local date and time, short date and long time.
        const QString stamp = lines.first().left(lines.first().size() - written.size() - 1);
        QStringList candidates;
        // Candidates start at before, cut to whole seconds, and step by one second up to after, so
        // any second the Add spanned is accepted.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            candidates.append(QLocale::system().toString(t, stampFormat()));
        QVERIFY2(candidates.contains(stamp),
                 qPrintable(stamp + u" not in "_s + candidates.join(u", "_s)));
        // With TZ set to UTC, any zone text left in the stamp would show up as UTC.
        QVERIFY2(!stamp.contains(u"UTC"_s), qPrintable(stamp));
    }

    void appendsAndSwitchesFiles()
    {
        const QString first = freshPath();
        const QString second = freshPath();
        TLogData log;
        log.SetFileName(first);
        log.Add(u"one"_s);
        // Naming the same file again appends to it rather than starting it anew.
        log.SetFileName(first);
        log.Add(u"two"_s);
        log.SetFileName(second);
        log.Add(u"three"_s);
        QCOMPARE(logLines(first).size(), 2);
        QCOMPARE(textOf(logLines(first).at(1)), u"two"_s);
        QCOMPARE(logLines(second).size(), 1);
        // An empty name stops writing, so the line after it goes nowhere.
        log.SetFileName(QString());
        log.Add(u"nowhere"_s);
        QCOMPARE(logLines(second).size(), 1);
    }

    void sizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("restartsNow");
        // The limit is 512 KB, which is 524288 bytes; a file of exactly that size is not yet over
        // it, so the line is appended.
        QTest::newRow("exactly 512 KB") << 524288 << false;
        QTest::newRow("one byte more") << 524289 << true;
        QTest::newRow("600 KB") << 600 * 1024 << true;
    }

    void sizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, restartsNow);
        const QString file = freshPath();
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray filler(size, 'x');
            // A newline at every 1024th byte keeps the filler in lines of 1023 characters, and a
            // file of 524288 bytes ends with a newline.
            for (int i = 1023; i < size; i += 1024)
                filler[i] = '\n';
            QCOMPARE(f.write(filler), qint64(size));
        }
        TLogData log;
        log.SetFileName(file);
        // When the file is already past the limit, Add starts it anew with only this line.
        log.Add(u"next"_s);
        if (restartsNow) {
            QCOMPARE(logLines(file).size(), 1);
            QCOMPARE(textOf(logLines(file).first()), u"next"_s);
        } else {
            const QByteArray bytes = readBytes(file);
            QVERIFY(bytes.size() > size);
            QVERIFY(bytes.startsWith(QByteArray(1023, 'x')));
            QVERIFY(bytes.endsWith(" next\n"));
            // Now over the limit: the next line starts the log anew.
            log.Add(u"fresh"_s);
            QCOMPARE(logLines(file).size(), 1);
            QCOMPARE(textOf(logLines(file).first()), u"fresh"_s);
        }
        log.Add(u"after"_s);
        QCOMPARE(textOf(logLines(file).last()), u"after"_s);
        // After a restart the next line is appended, so the file holds the restarting line and
        // this one.
        QVERIFY(logLines(file).size() == 2);
    }

    // A failing statement goes to the log and, through the lines the log is
    // given, to standard error: its passwords must not.
    void passwordsAreMasked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("create user") << u"Ошибка: create user ivan password 'Секрет1';"_s
                                     << u"Ошибка: create user ivan password '***';"_s;
        QTest::newRow("upper case, no blank") << u"CREATE USER A PASSWORD'x y' FIRSTNAME 'A'"_s
                                              << u"CREATE USER A PASSWORD'***' FIRSTNAME 'A'"_s;
        QTest::newRow("quote inside") << u"alter user b set password 'it''s' grant admin role"_s
                                      << u"alter user b set password '***' grant admin role"_s;
        QTest::newRow("two, over lines")
            << u"create user a password 'p1';\ncreate user b password  'p2'"_s
            << u"create user a password '***'; create user b password  '***'"_s;
        // Without a closing quote the rest of the text is masked and a closing quote is added.
        QTest::newRow("cut off") << u"create user c password 'unterminated"_s
                                 << u"create user c password '***'"_s;
        QTest::newRow("no password")
            << u"insert into t values ('password')"_s << u"insert into t values ('password')"_s;
        // The word must stand alone and be followed by a quoted value, so mypassword and the
        // quoted 'password' stay as they are.
        QTest::newRow("a word ending so") << u"set mypassword 'x'"_s << u"set mypassword 'x'"_s;
    }

    void passwordsAreMasked()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const QString file = freshPath();
        TLogData log;
        log.SetFileName(file);
        QStringList added;
        // The Added signal carries the masked text without its stamp.
        connect(&log, &TLogData::Added, this,
                [&added](const QString &line) { added.append(line); });
        log.Add(text);
        QCOMPARE(textOf(logLines(file).value(0)), written);
        QCOMPARE(added, QStringList{written});
        // Written by a thread that has only the file's name: the same.
        TLogData::Write(file, 512, text);
        // The second line comes from the static Write, given only the file name and the 512 KB
        // limit, and is masked the same way.
        QCOMPARE(textOf(logLines(file).value(1)), written);
    }

    // The log tells of databases, accounts and statements: a new one is its
    // owner's alone, whatever the process's mask; an existing one keeps the
    // mode it was given.
    void newLogIsTheOwnersAlone()
    {
        const QString file = freshPath();
        // A mask of 0 lets any mode through, so 0600 can only come from the log itself; the old
        // mask is restored right after the first Add.
        const mode_t mask = ::umask(0);
        TLogData log;
        log.SetFileName(file);
        log.Add(u"first"_s);
        ::umask(mask);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
        // After chmod to 0640, the next Add must leave the mode as it is.
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
        log.Add(u"second"_s);
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(logLines(file).size(), 2);
    }

    // A link at the log's name is followed only when it is this user's or
    // root's: another user's would lead the lines into any file this user
    // may write, and a restart past the size limit would cut it.
    void linksAtTheLogsName_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("endExists");
        QTest::newRow("own link") << false << true;
        QTest::newRow("own link to nothing yet") << false << false;
        QTest::newRow("another user's link") << true << true;
        QTest::newRow("another user's link to nothing yet") << true << false;
    }

    void linksAtTheLogsName()
    {
        QFETCH(bool, foreign);
        QFETCH(bool, endExists);
        // Handing the link to another user with lchown needs root, so without it these rows are
        // skipped.
        if (foreign && ::geteuid() != 0)
            QSKIP("another user's link needs root to plant");
        const QString end = freshPath();
        const QString link = freshPath();
        // Past the size limit: a line written through would cut it.
        const QByteArray precious(600 * 1024, 'p');
        if (endExists) {
            QFile file(end);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(precious);
        }
        QVERIFY(QFile::link(end, link));
        // Only the link's own owner is changed, not its target's.
        if (foreign)
            QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);

        TLogData log;
        log.SetFileName(link);
        log.Add(u"a line"_s);
        QVERIFY(QFileInfo(link).isSymLink());
        if (foreign) {
            // Nothing is written through another user's link: a missing target stays missing, and
            // an existing one keeps its bytes.
            QCOMPARE(QFile::exists(end), endExists);
            if (endExists)
                QCOMPARE(readBytes(end), precious);
        } else {
            // Through an own link the line reaches the target; an existing 600 KB target is past
            // the limit, so it restarts with this one line.
            QCOMPARE(logLines(end).size(), 1);
            QCOMPARE(textOf(logLines(end).first()), u"a line"_s);
        }
    }

    void unwritablePlaceLosesLine_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("missing folder") << u"no-such-folder/velmo.except"_s;
        QTest::newRow("file as folder") << u"plain-file/velmo.except"_s;
        QTest::newRow("folder as file") << u"a-folder"_s;
    }

    void unwritablePlaceLosesLine()
    {
        QFETCH(QString, place);
        // plain-file is an empty regular file, so a path through it cannot be a folder.
        QFile plain(m_dir.filePath(u"plain-file"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QDir(m_dir.path()).mkpath(u"a-folder"_s);

        TLogData log;
        log.SetFileName(m_dir.filePath(place));
        // Two failing Adds in a row must both return without creating the missing folder or
        // writing into the plain file.
        log.Add(u"lost"_s);
        log.Add(u"lost again"_s);
        QVERIFY(!QFile::exists(m_dir.filePath(u"no-such-folder"_s)));
        QCOMPARE(QFileInfo(m_dir.filePath(u"plain-file"_s)).size(), 0);

        // Logging goes on once the place is writable.
        const QString file = freshPath();
        // Naming a writable file afterwards resumes logging with that file's first line.
        log.SetFileName(file);
        log.Add(u"found"_s);
        QCOMPARE(logLines(file).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLogData)
#include "tst_logdata.moc"
