#pragma once

#include <QString>
#include <QStringList>

class TLogData;

// The lines a log gains while this lives, as they were given to Add (without
// their time stamps). An unattended run repeats the reason of a failure,
// which the database drivers write to the log, on standard error.
class TLogCapture final
{
public:
    explicit TLogCapture(const TLogData *log);

    // The texts added since construction, oldest first. A log that was
    // started anew meanwhile is read from its beginning.
    QStringList lines() const;

    // A log line without the date and time in front of it.
    static QString stripStamp(const QString &line);

private:
    QString m_fileName;
    qint64 m_start = 0;
};
