#include "elapsedclock.h"

void ElapsedClock::setSource(Source source)
{
    m_source = std::move(source);
}

void ElapsedClock::start()
{
    if (!m_monotonic.isValid())
        m_monotonic.start();
    m_start = now();
}

qint64 ElapsedClock::elapsedMs() const
{
    return now() - m_start;
}

qint64 ElapsedClock::now() const
{
    if (m_source)
        return m_source();
    return m_monotonic.isValid() ? m_monotonic.elapsed() : 0;
}

QString ElapsedClock::format(qint64 ms)
{
    // A clock handed in by a caller could step back; a negative span means
    // nothing to the user, so it reads as no time at all.
    const qint64 totalSeconds = ms > 0 ? ms / 1000 : 0;
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = totalSeconds / 60 % 60;
    const qint64 seconds = totalSeconds % 60;
    return QString::number(hours) + u':' + QString::number(minutes).rightJustified(2, u'0') + u':'
        + QString::number(seconds).rightJustified(2, u'0');
}
