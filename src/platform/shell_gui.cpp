#include "shell_gui.h"

#include <QDesktopServices>

namespace Platform {

namespace {

UrlOpenRecorder *currentRecorder = nullptr;

} // namespace

bool openUrl(const QUrl &url)
{
    if (currentRecorder) {
        currentRecorder->record(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

UrlOpenRecorder::UrlOpenRecorder()
    : m_previous(currentRecorder)
{
    currentRecorder = this;
}

UrlOpenRecorder::~UrlOpenRecorder()
{
    currentRecorder = m_previous;
}

} // namespace Platform
