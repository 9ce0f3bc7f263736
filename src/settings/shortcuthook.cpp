#include "shortcuthook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ShortCuts {

bool isTextField(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}

bool isEditingKey(const QKeyEvent &key)
{
    static const QKeySequence::StandardKey editing[] = {QKeySequence::Delete,
                                                        QKeySequence::DeleteEndOfWord,
                                                        QKeySequence::DeleteStartOfWord,
                                                        QKeySequence::DeleteEndOfLine,
                                                        QKeySequence::DeleteCompleteLine,
                                                        QKeySequence::Backspace,
                                                        QKeySequence::SelectAll,
                                                        QKeySequence::Copy,
                                                        QKeySequence::Cut,
                                                        QKeySequence::Paste,
                                                        QKeySequence::Undo,
                                                        QKeySequence::Redo};
    for (const QKeySequence::StandardKey standard : editing) {
        if (key.matches(standard))
            return true;
    }
    return key.key() == Qt::Key_Delete || key.key() == Qt::Key_Backspace ||
           key.key() == Qt::Key_Insert;
}

} // namespace ShortCuts

TShortCutHook::TShortCutHook(QWidget *window, Handler handler)
    : QObject(window)
    , m_window(window)
    , m_handler(std::move(handler))
{
    // Key events go to the focused control first and reach the window only
    // when nobody took them; watching the application is the one place that
    // sees them before the control.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TShortCutHook::~TShortCutHook()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TShortCutHook::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_window || !m_handler)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != m_window.data() || !m_window->isVisible())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Editing keys belong to the text field that has the focus (an in-place
    // edit too): Ctrl+Del there deletes a word, not the list's entry.
    if (ShortCuts::isTextField(widget) && ShortCuts::isEditingKey(*key))
        return false;
    if (!m_handler(key))
        return false;
    key->accept();
    return true;
}

TEditingKeysFirst::TEditingKeysFirst(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // The shortcut's question goes to the focused control, which may sit in
    // a page docked into the window: the application sees it for all.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TEditingKeysFirst::~TEditingKeysFirst()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TEditingKeysFirst::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_window.data())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!ShortCuts::isTextField(widget) || !ShortCuts::isEditingKey(*key))
            return false;
        // Accepted, the key goes to the field as a key press, not to a
        // shortcut.
        key->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == m_window.data()) {
        // An editing key that the field left unused comes up to the window,
        // whose own key handling must not run an action with it either.
        const QWidget *focus = QApplication::focusWidget();
        auto *key = static_cast<QKeyEvent *>(event);
        if (focus && focus->window() == m_window.data() && ShortCuts::isTextField(focus)
            && ShortCuts::isEditingKey(*key)) {
            key->accept();
            return true;
        }
    }
    return false;
}
