#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

// How long a wait or a report has been running. The measure is monotonic, so
// midnight or a change of the system clock cannot make a run look shorter or
// negative; a test may put a clock of its own in place to check long spans
// without waiting for them.
class ElapsedClock
{
public:
    // Milliseconds counted from any fixed origin; only differences matter.
    using Source = std::function<qint64()>;

    // An empty source brings back the monotonic clock of the system.
    void setSource(Source source);

    void start();
    qint64 elapsedMs() const;

    // Whole hours, minutes and seconds, as "H:mm:ss". The hours go on counting
    // past a day ("25:03:10"), so a long run shows its true length.
    static QString format(qint64 ms);

private:
    qint64 now() const;

    Source m_source;
    QElapsedTimer m_monotonic;
    qint64 m_start = 0;
};
