#include "logdata.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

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
        const QString line = oneLine(text);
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
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // A file of exactly the limit is still appended to; the check comes
        // before the line, so the log outgrows the limit by one line at most.
        if (file.size() > qint64(maxSizeKB) * 1024) {
            file.close();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
        }
        file.write((Stamp(QDateTime::currentDateTime()) + u' ' + oneLine(text) + u'\n').toUtf8());
        file.flush();
    } catch (...) {
    }
}

std::function<void(const QString &)> TLogData::Writer() const
{
    return [file = m_fileName, limit = m_maxSizeKB](const QString &text) {
        Write(file, limit, text);
    };
}
