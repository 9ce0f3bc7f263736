#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QString>
#include <QStringList>

class TLogData;

// The lines given to a log while this lives, as they were added (without
// their time stamps). An unattended run repeats the reason of a failure,
// which the database drivers write to the log, on standard error. The lines
// are taken as they are added, not read back from the file: another run may
// write to the same file meanwhile, and the file may not be writable at all.
class TLogCapture final
{
public:
    explicit TLogCapture(const TLogData *log);
    ~TLogCapture();
    TLogCapture(const TLogCapture &) = delete;
    TLogCapture &operator=(const TLogCapture &) = delete;

    // The texts added since construction, oldest first.
    QStringList lines() const;

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    QMetaObject::Connection m_connection;
};
