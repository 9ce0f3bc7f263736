/*
 * Sets up application-wide behaviour for Qt widgets: Russian texts for Qt's own dialogs and one
 * event filter on the whole application. installQtTranslations loads Qt's catalogue from its
 * translations folder and, only after that load succeeds, adds a second translator for four
 * file-dialog texts. installWindowConventions puts one WindowConventions filter on qApp, so each
 * widget's events pass through it first. That filter makes Return or Enter click a focused button
 * and centres a dialog after the dialog has finished its own show handling. Both functions create
 * objects parented to qApp, so the application object must exist first.
 */
#include "application_gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace Platform {

namespace {

// An application-wide filter: returning true consumes the event so neither the widget nor any
// shortcut sees it, and returning false lets it go on as usual.
class WindowConventions final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Sees every event of every object, so each case first checks the type of the watched object.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The button takes the key before a window's Return shortcut.
            if (isButtonKey(watched, static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (isButtonKey(watched, static_cast<QKeyEvent *>(event))) {
                // An auto-repeated key is still consumed but does not click, so holding Return
                // clicks the button only once.
                if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
                    static_cast<QAbstractButton *>(watched)->click();
                return true;
            }
            break;
        case QEvent::Show:
            // The dialog handles its show first: a message box takes its
            // final size only there.
            if (auto *dialog = qobject_cast<QDialog *>(watched);
                dialog && dialog->isWindow() && !event->spontaneous()) {
                // Only shows the program makes are centred, not spontaneous ones from the window
                // system; returning true stops Qt from delivering the event to the dialog a second
                // time.
                static_cast<QObject *>(dialog)->event(event);
                centre(dialog);
                return true;
            }
            break;
        case QEvent::Hide:
            // Shown again, the dialog is centred again.
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                dialog->setAttribute(Qt::WA_Moved, false);
            break;
        default:
            break;
        }
        // Events of every other kind, and the cases above whose checks failed, reach their
        // receiver unchanged.
        return false;
    }

private:
    // Return or Enter, without modifiers, on a focused push or tool button.
    static bool isButtonKey(QObject *watched, const QKeyEvent *key)
    {
        // KeypadModifier is masked out because Enter on the number pad carries it; Shift+Return or
        // Ctrl+Return is left to the widget and to shortcuts.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Check boxes and radio buttons are also QAbstractButton, but only push and tool buttons
        // take the key.
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button ||
            !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
            return false;
        return button->hasFocus() && button->isEnabled() && button->isVisible();
    }

    // Qt centres a dialog over its parent even while the parent is hidden,
    // which puts a dialog shown before the main window into a corner.
    static void centre(QDialog *dialog)
    {
        // Centring uses the top-level window that owns the dialog, not the immediate parent
        // widget.
        const QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        QRect area;
        // A hidden or minimized owner gives no usable rectangle, so the available area of its
        // screen is used, or of the dialog's own screen when there is no owner.
        if (owner && owner->isVisible() && !owner->isMinimized()) {
            area = owner->frameGeometry();
        } else {
            const QScreen *screen = owner ? owner->screen() : dialog->screen();
            if (!screen)
                screen = QGuiApplication::primaryScreen();
            // With no screen at all the dialog keeps the position Qt gave it.
            if (!screen)
                return;
            area = screen->availableGeometry();
        }
        const QSize size = dialog->frameGeometry().size();
        // Example: an owner frame at (100,100) sized 800×600 has centre (499,399), since its right
        // edge is 899 and its bottom edge 699; a 400×300 dialog then gets top-left (299,249).
        QPoint topLeft = area.center() - QPoint(size.width() / 2, size.height() / 2);
        // Never above or left of the screen: the caption must stay reachable.
        if (const QScreen *screen = dialog->screen()) {
            const QRect available = screen->availableGeometry();
            // qMin keeps the right edge on screen and qMax is applied last, so a dialog wider than
            // the screen is pinned to the screen's left edge.
            topLeft.setX(
                qMax(available.left(), qMin(topLeft.x(), available.right() - size.width())));
            topLeft.setY(
                qMax(available.top(), qMin(topLeft.y(), available.bottom() - size.height())));
        }
        dialog->move(topLeft);
    }
};

// The few texts of the file dialogs that Qt's Russian catalogue lacks.
class MissingQtTexts final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    // Disambiguation and plural count are ignored; any other context or source text gives a null
    // string, so the lookup goes on to the next translator.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const struct
        {
            const char *source;
            const char16_t *text;
        } texts[] = {
            {"Folder", u"Папка"},
            {"Drive", u"Диск"},
            {"Shortcut", u"Ярлык"},
            {"Unknown", u"Неизвестный"},
        };
        for (const auto &text : texts) {
            if (qstrcmp(sourceText, text.source) == 0)
                return QString::fromUtf16(text.text);
        }
        return {};
    }
};

} // namespace

QString qtTranslationsFile()
{
    // The folder is the one Qt reports for its translations, not the program's own folder.
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(u"qtbase_ru.qm"_s);
}

bool installQtTranslations()
{
    // Set only after a successful load: a failed call can be retried, and a successful one is not
    // repeated.
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *candidate = new QTranslator(qApp);
    // When the load fails the candidate is deleted, MissingQtTexts is not installed either, and
    // the file dialog stays English.
    if (!candidate->load(qtTranslationsFile())) {
        delete candidate;
        return false;
    }
    QCoreApplication::installTranslator(candidate);
    // Qt searches translators in the reverse order of installation, so this one is asked first and
    // its null answers fall through to the catalogue.
    QCoreApplication::installTranslator(new MissingQtTexts(qApp));
    translator = candidate;
    return true;
}

void installWindowConventions()
{
    // A static guard, so a second call does not add a second filter.
    static WindowConventions *conventions = nullptr;
    if (conventions)
        return;
    conventions = new WindowConventions(qApp);
    qApp->installEventFilter(conventions);
}

} // namespace Platform
