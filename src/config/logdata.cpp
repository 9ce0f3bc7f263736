#include "logdata.h"

#include "platform/sharedfolder.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

TLogData *LogData = nullptr;

namespace {

// The system's long time format without its time zone: the log shows the
// time of day as the clock reads it. Quoted literals are kept as they are.
QString timeFormatWithoutZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u't') {
            // Drop the whole zone token and the blank that separated it.
            while (i + 1 < format.size() && format.at(i + 1) == u't')
                ++i;
            if (result.endsWith(u' '))
                result.chop(1);
            else if (i + 1 < format.size() && format.at(i + 1) == u' ')
                ++i;
            continue;
        }
        result.append(c);
    }
    return result.trimmed();
}

} // namespace

TLogData::TLogData(QObject *parent)
    : QObject(parent)
{
    if (!LogData)
        LogData = this;
}

TLogData::~TLogData()
{
    if (LogData == this)
        LogData = nullptr;
}

void TLogData::SetFileName(const QString &fileName)
{
    // The file is opened for each line, so there is never one to close here.
    m_fileName = fileName;
}

QString TLogData::Stamp(const QDateTime &time)
{
    const QLocale locale = QLocale::system();
    return locale.toString(time.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(time, timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

namespace {

QString oneLine(const QString &text)
{
    QString line = text;
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    return line;
}

} // namespace

void TLogData::Add(const QString &text)
{
    try {
        const QString line = oneLine(MaskPasswords(text));
        Q_EMIT Added(line);
        Write(m_fileName, m_maxSizeKB, line);
    } catch (...) {
        // Logging must never break the caller, not even when memory runs out.
    }
}

void TLogData::Write(const QString &fileName, int maxSizeKB, const QString &text)
{
    try {
        if (fileName.isEmpty())
            return;
        // Made for this user alone (the log tells of the databases and their
        // statements), and never through another user's link.
        const int fd = SharedFolder::openForAppend(fileName, 0600);
        if (fd < 0)
            return;
        // A file of exactly the limit is still appended to; the check comes
        // before the line, so the log outgrows the limit by one line at most.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > qint64(maxSizeKB) * 1024)
            (void)::ftruncate(fd, 0);
        const QByteArray line =
            (Stamp(QDateTime::currentDateTime()) + u' ' + oneLine(MaskPasswords(text)) + u'\n')
                .toUtf8();
        qsizetype written = 0;
        while (written < line.size()) {
            const ssize_t step =
                ::write(fd, line.constData() + written, size_t(line.size() - written));
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                break;
            written += step;
        }
        ::close(fd);
    } catch (...) {
    }
}

QString TLogData::MaskPasswords(const QString &text)
{
    if (!text.contains(u"password"_s, Qt::CaseInsensitive))
        return text;
    // A password in SQL is the string literal after the word PASSWORD ('' is
    // a quote inside it); one cut off by the end of the text is masked too.
    // The word inside another literal is no keyword.
    static const QString keyword = u"password"_s;
    QString masked;
    masked.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"') {
            // A literal or a quoted name, copied as it is.
            qsizetype end = i + 1;
            while (end < size) {
                if (text.at(end) == c) {
                    if (end + 1 < size && text.at(end + 1) == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            masked += QStringView(text).mid(i, std::min(end + 1, size) - i);
            i = end + 1;
            continue;
        }
        const bool wordStart = i == 0 || !(text.at(i - 1).isLetterOrNumber() ||
                                           text.at(i - 1) == u'_' || text.at(i - 1) == u'$');
        if (wordStart &&
            QStringView(text).mid(i, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0) {
            qsizetype next = i + keyword.size();
            while (next < size && text.at(next).isSpace())
                ++next;
            if (next < size && text.at(next) == u'\'' &&
                (i + keyword.size() == size || !(text.at(i + keyword.size()).isLetterOrNumber() ||
                                                 text.at(i + keyword.size()) == u'_'))) {
                // The keyword, its blanks and a mask in place of the literal.
                masked += QStringView(text).mid(i, next - i);
                masked += u"'***'"_s;
                qsizetype end = next + 1;
                while (end < size) {
                    if (text.at(end) == u'\'') {
                        if (end + 1 < size && text.at(end + 1) == u'\'') {
                            end += 2;
                            continue;
                        }
                        break;
                    }
                    ++end;
                }
                i = end + 1;
                continue;
            }
        }
        masked += c;
        ++i;
    }
    return masked;
}

std::function<void(const QString &)> TLogData::Writer() const
{
    return [file = m_fileName, limit = m_maxSizeKB](const QString &text) {
        Write(file, limit, text);
    };
}
