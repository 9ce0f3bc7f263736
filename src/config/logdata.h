#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// The program's log: one time-stamped line per call, appended to a UTF-8 text
// file. Nothing in the program reads it; it is there so that caught errors can
// be looked at afterwards. One instance, reached through LogData.
class TLogData : public QObject
{
    Q_OBJECT

public:
    explicit TLogData(QObject *parent = nullptr);
    ~TLogData() override;

    // Later lines go to `fileName`; an empty name turns logging off.
    void SetFileName(const QString &fileName);
    const QString &FileName() const { return m_fileName; }

    // Writes one line: local date and time, a blank, then `text` with every
    // CR and LF turned into a blank and its passwords masked. A new log is
    // made for this user alone (0600), and another user's link at its name
    // is not followed. Never throws and never reports: a line
    // that cannot be written is lost.
    void Add(const QString &text);

    // Add's writing alone: the line with its stamp into `fileName`, started
    // afresh past `maxSizeKB`. Touches nothing but the file, so any thread
    // may call it, also while the log object goes away.
    static void Write(const QString &fileName, int maxSizeKB, const QString &text);
    // Write with this log's file and limit as they are now, for a thread that
    // must not reach the log object itself.
    std::function<void(const QString &)> Writer() const;

    // `text` with the literal of every PASSWORD '...' of a statement turned
    // into '***', for the log and for standard error.
    static QString MaskPasswords(const QString &text);

    // The stamp that starts every line: the system's short date, a blank
    // and its long time without the time zone.
    static QString Stamp(const QDateTime &time);

    // The size past which the next line starts the log afresh.
    int MaxSizeKB() const { return m_maxSizeKB; }

Q_SIGNALS:
    // Every line given to Add, as it would be written (without the stamp),
    // whether or not the file could take it. May come from any thread.
    void Added(const QString &line);

private:
    int m_maxSizeKB = 512;
    QString m_fileName;
};

// The single log of the program, or null before it exists.
extern TLogData *LogData;
