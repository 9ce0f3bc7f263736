#include "operationframe.h"

#include <QAction>
#include <QCoreApplication>

TMainForm::TOperationFrame::TOperationFrame(TMainForm &form)
    : m_form(form)
{
    m_cursor.SetHourGlassCursor();
    m_form.EnableActions(false);
    // The disabled actions and the page without its button are drawn before
    // the driver takes the thread.
    QCoreApplication::processEvents();
}

TMainForm::TOperationFrame::~TOperationFrame()
{
    finish();
    try {
        m_form.EnableActions(true);
    } catch (...) {
        // Nothing may escape a destructor; the actions are the window's way
        // out, so switch them on one by one when the rules cannot be applied.
        for (QAction *action : std::as_const(m_form.ActionList))
            action->setEnabled(true);
        m_form.m_idle = true;
    }
}

void TMainForm::TOperationFrame::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_form.m_currentAction = nullptr;
    m_cursor.RestoreScreenCursor();
}
