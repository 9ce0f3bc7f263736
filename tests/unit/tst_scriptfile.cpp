// How script files are read: every text that is wholly UTF-8 or wholly
// windows-1251 as it was written, and anything else refused before it can
// be run with some of its letters changed, or read without end.
#include "common/scriptfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

class TestScriptFile : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves every slot. The files written by write() and the pipe are made
    // there, and they go with the folder when the test object is destroyed.
    QTemporaryDir m_dir;

    // Returns an empty path when the file cannot be opened or is written short, so callers can
    // tell a failed setup from a refusal. Rows that reuse a name overwrite the earlier file.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Valid UTF-8 is decoded to the Cyrillic letters of the expected text.
        QTest::newRow("UTF-8") << QByteArray("select '\xD0\x9F\xD1\x80\xD0\xB8' from x;")
                               << u"select 'При' from x;"_s;
        // The byte order mark is dropped, not kept as a character at the start of the text.
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xEF\xBB\xBFselect 1;") << u"select 1;"_s;
        // The same kind of word in single bytes, with no UTF-8 sequence in the file, is read as
        // windows-1251.
        QTest::newRow("windows-1251")
            << QByteArray("-- \xEF\xF0\xE8\xE2\xE5\xF2\nselect 1;") << u"-- привет\nselect 1;"_s;
        // A capital and a closing guillemet are a UTF-8 letter by their bytes
        // (Р» is л): one such pair is no sign of UTF-8.
        QTest::newRow("windows-1251 with capitals in guillemets")
            << QByteArray("-- \xC7\xC0\xCE \xAB\xC2\xC5\xCA\xD2\xCE\xD0\xBB, \xAB\xCE\xCE\xCE\xBB\n")
            << u"-- ЗАО «ВЕКТОР», «ООО»\n"_s;
        QTest::newRow("ASCII") << QByteArray("select 1;\n") << u"select 1;\n"_s;
        // An empty file reads as an empty text, not as a refusal.
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void texts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QString error;
        const std::optional<QString> read = ReadScriptFile(write(u"text.sql"_s, bytes), &error);
        QVERIFY2(read.has_value(), qPrintable(error));
        QCOMPARE(*read, text);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        // Only the start of the error is compared, after %1 is replaced by the path, so the
        // message may go on after it.
        QTest::addColumn<QString>("reason"); // %1: the path
        QTest::newRow("UTF-8 text and a windows-1251 word")
            << u"mixed"_s
            << u"Файл сценария \"%1\" записан в разных кодировках: в нем есть текст в UTF-8, а в "
               "строке 3 стоит байт, который не является знаком UTF-8"_s;
        // A byte order mark alone counts as a sign of UTF-8, so a single-byte word after it on the
        // same line is refused.
        QTest::newRow("a byte order mark and a windows-1251 word")
            << u"marked"_s
            << u"Файл сценария \"%1\" записан в разных кодировках: в нем есть текст в UTF-8, а в "
               "строке 1 стоит байт"_s;
        // For this row the kind is the path itself, since /dev/zero would give bytes without end.
        QTest::newRow("a device") << u"/dev/zero"_s
                                  << u"Файл сценария \"%1\" не читается: это устройство"_s;
        QTest::newRow("a pipe") << u"pipe"_s << u"Файл сценария \"%1\" не читается: это канал"_s;
        // The size is MaxScriptFileBytes + 1, the length the file is resized to below, so the
        // limit is refused by size before any reading.
        QTest::newRow("larger than any script")
            << u"large"_s
            << u"Файл сценария \"%1\" не читается: его размер 1073741825 байт больше"_s;
        QTest::newRow("a folder") << u"folder"_s
                                  << u"Не могу прочитать файл сценария \"%1\": это каталог"_s;
        QTest::newRow("missing") << u"missing"_s
                                 << u"Не могу прочитать файл сценария \"%1\": нет такого файла"_s;
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = kind;
        if (kind == u"mixed"_s) {
            path = write(u"mixed.sql"_s, "create table t (s varchar(9));\n"
                                         "insert into t values ('\xD0\x9F\xD1\x80\xD0\xB8');\n"
                                         "-- \xEF\xF0\xE8\xE2\xE5\xF2\n");
        } else if (kind == u"marked"_s) {
            path = write(u"marked.sql"_s, "\xEF\xBB\xBF-- \xEF\xF0\xE8\n");
        } else if (kind == u"pipe"_s) {
            // The pipe has no writer, so reading it would wait forever. The refusal must come from
            // the file's type.
            path = m_dir.filePath(u"pipe.sql"_s);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"large"_s) {
            // A sparse file: nothing of it is on the disk.
            path = write(u"large.sql"_s, "select 1;\n");
            // Resizing adds a hole, so the file reports the large size without the disk holding
            // its bytes.
            QVERIFY(QFile::resize(path, MaxScriptFileBytes + 1));
        } else if (kind == u"folder"_s) {
            // The temporary folder itself stands for a path that is a directory.
            path = m_dir.path();
        } else if (kind == u"missing"_s) {
            // A name inside the folder that is never created.
            path = m_dir.filePath(u"missing.sql"_s);
        }
        // A failed write() would leave an empty path and test some other refusal, so it stops the
        // row here.
        QVERIFY(!path.isEmpty());
        QString error;
        // A refusal gives no text at all, with the reason only in error.
        QVERIFY(!ReadScriptFile(path, &error).has_value());
        QVERIFY2(error.startsWith(reason.arg(path)), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestScriptFile)
#include "tst_scriptfile.moc"
