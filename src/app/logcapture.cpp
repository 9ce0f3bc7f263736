#include "logcapture.h"

#include "config/logdata.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

TLogCapture::TLogCapture(const TLogData *log)
{
    if (!log)
        return;
    m_fileName = log->FileName();
    m_start = QFileInfo(m_fileName).size();
}

QStringList TLogCapture::lines() const
{
    QStringList result;
    if (m_fileName.isEmpty())
        return result;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    if (file.size() >= m_start)
        file.seek(m_start);
    const QStringList added = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : added)
        result.append(stripStamp(line));
    return result;
}

QString TLogCapture::stripStamp(const QString &line)
{
    // Every stamp holds the same number of blanks at every moment.
    const QString stamp = TLogData::Stamp(QDateTime::currentDateTime());
    qsizetype blanks = stamp.count(u' ') + 1;
    qsizetype at = -1;
    while (blanks-- > 0) {
        at = line.indexOf(u' ', at + 1);
        if (at < 0)
            return line;
    }
    return line.mid(at + 1);
}
