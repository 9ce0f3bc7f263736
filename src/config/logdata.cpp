#include "logdata.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>

using namespace Qt::Literals::StringLiterals;

TLogData *LogData = nullptr;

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

void TLogData::Add(const QString &text)
{
    try {
        QString line = text;
        line.replace(u'\r', u' ');
        line.replace(u'\n', u' ');
        Q_EMIT Added(line);
        if (m_fileName.isEmpty())
            return;

        QFile file(m_fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        // A file of exactly the limit is still appended to; the check comes
        // before the line, so the log outgrows the limit by one line at most.
        if (file.size() > qint64(m_maxSizeKB) * 1024) {
            file.close();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return;
        }

        const QLocale locale = QLocale::system();
        const QDateTime now = QDateTime::currentDateTime();
        const QString stamp = locale.toString(now.date(), QLocale::ShortFormat) + u' '
                              + locale.toString(now, locale.timeFormat(QLocale::LongFormat));

        file.write((stamp + u' ' + line + u'\n').toUtf8());
        file.flush();
    } catch (...) {
        // Logging must never break the caller, not even when memory runs out.
    }
}
