#pragma once

#include <QList>
#include <QUrl>

// Links opened with the desktop's default handlers (browser, mail program).
namespace Platform {

// Hands the link to the desktop; true when a handler took it.
bool openUrl(const QUrl &url);

// Records every link instead of opening it, for its lifetime; nested
// recorders restore the one they replaced.
class UrlOpenRecorder final
{
public:
    UrlOpenRecorder();
    ~UrlOpenRecorder();
    UrlOpenRecorder(const UrlOpenRecorder &) = delete;
    UrlOpenRecorder &operator=(const UrlOpenRecorder &) = delete;

    const QList<QUrl> &urls() const { return m_urls; }
    void record(const QUrl &url) { m_urls.append(url); }

private:
    UrlOpenRecorder *m_previous = nullptr;
    QList<QUrl> m_urls;
};

} // namespace Platform
