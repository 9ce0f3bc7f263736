/*
 * Converts the framework-style filter to Qt's form and shows a QFileDialog, unless a
 * SqlFileDialogRecorder is alive, in which case the newest recorder answers and keeps a copy of
 * the request. Either way, a non-empty answer moves the struct's directory to the chosen file's
 * folder, so the next exec opens there.
 */
#include "sqlfiledialog_gui.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace Platform {

namespace {

SqlFileDialogRecorder *currentRecorder = nullptr;

} // namespace

QString qtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Names and masks are read in pairs, so a trailing name without masks is dropped: "A|*.a|B"
    // gives "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &mask : masks) {
            mask = mask.trimmed();
            // "*.*" means every file, also one without a dot in its name.
            if (mask == u"*.*")
                mask = u"*"_s;
        }
        filters.append(parts.at(i) + u" ("_s + masks.join(u' ') + u')');
    }
    return filters.join(u";;"_s);
}

QString SqlFileDialog::exec(QWidget *parent)
{
    QString fileName;
    if (currentRecorder) {
        fileName = currentRecorder->answer(*this);
    } else {
        QFileDialog dialog(parent, title, directory, qtFileFilter(filter));
        dialog.setDefaultSuffix(defaultSuffix);
        if (mode == Mode::Open) {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            fileName = dialog.selectedFiles().constFirst();
    }
    // Scripted answers move the directory too, so a recorder sees the same folder carried from one
    // dialog to the next as a user would.
    if (!fileName.isEmpty())
        directory = QFileInfo(fileName).absolutePath();
    return fileName;
}

SqlFileDialogRecorder::SqlFileDialogRecorder()
    : m_previous(currentRecorder)
{
    currentRecorder = this;
}

SqlFileDialogRecorder::~SqlFileDialogRecorder()
{
    currentRecorder = m_previous;
}

QString SqlFileDialogRecorder::answer(const SqlFileDialog &dialog)
{
    m_shown.append(dialog);
    return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
}

} // namespace Platform
