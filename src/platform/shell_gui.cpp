#include "shell_gui.h"

#include "signalwatch.h"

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
    // The browser is a process of its own: it must not inherit the signals
    // that this one keeps blocked for its own watcher.
    bool opened = false;
    SignalWatch::withSignalsUnblocked([&] { opened = QDesktopServices::openUrl(url); });
    return opened;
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
