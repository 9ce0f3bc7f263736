/*
 * Runs TOpenDialog either as a QFileDialog or, while an OpenDialogRecorder exists, through that
 * recorder without a window. Recorders stack: each constructor makes itself the active one and
 * remembers the previous one, and each destructor restores it, so they must end in reverse order
 * of creation.
 */
#include "opendialog.h"

#include <QFileDialog>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace {

OpenDialogRecorder *activeRecorder = nullptr;

} // namespace

QStringList TOpenDialog::NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts come in name/mask pairs, and a trailing name without masks is dropped: "A|*.a|B" gives
    // only "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &mask : masks) {
            mask = mask.trimmed();
            if (mask == u"*.*")
                mask = u"*"_s;
        }
        filters.append(parts.at(i) + u" ("_s + masks.join(u' ') + u')');
    }
    return filters;
}

bool TOpenDialog::Execute(QWidget *parent)
{
    QString chosen;
    if (activeRecorder) {
        chosen = activeRecorder->answer(*this);
    } else {
        QFileDialog dialog(parent, Title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dialog.setNameFilters(NameFilters(Filter));
        if (!FileName.isEmpty()) {
            const QFileInfo proposed(FileName);
            // A bare name like "db.fdb" keeps the dialog's default directory; a name with any
            // directory part, even "./db.fdb", moves the dialog there.
            if (proposed.path() != u"." || FileName.contains(u'/'))
                dialog.setDirectory(proposed.absolutePath());
            dialog.selectFile(proposed.fileName());
        }
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    // Cancel or an empty answer leaves FileName as it was.
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}

OpenDialogRecorder::OpenDialogRecorder()
    : m_previous(activeRecorder)
{
    activeRecorder = this;
}

OpenDialogRecorder::~OpenDialogRecorder()
{
    activeRecorder = m_previous;
}

QString OpenDialogRecorder::answer(const TOpenDialog &dialog)
{
    m_shown.append(dialog);
    return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
}
