#include "logcapture.h"

#include "config/logdata.h"

#include <QMutexLocker>

TLogCapture::TLogCapture(const TLogData *log)
{
    if (!log)
        return;
    // Direct: a line added on a worker thread is taken there, under the lock.
    m_connection = QObject::connect(
        log, &TLogData::Added, log,
        [this](const QString &line) {
            const QMutexLocker lock(&m_mutex);
            m_lines.append(line);
        },
        Qt::DirectConnection);
}

TLogCapture::~TLogCapture()
{
    QObject::disconnect(m_connection);
}

QStringList TLogCapture::lines() const
{
    const QMutexLocker lock(&m_mutex);
    return m_lines;
}
