#include "filedialog_gui.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace Platform {

namespace {

FileDialogRecorder *&currentRecorder()
{
    static FileDialogRecorder *recorder = nullptr;
    return recorder;
}

// The type column in Russian. Qt names a file's type by the comment of its
// MIME type, in the language of the process's locale ("unknown" for a
// database or backup file under any other): a file is named as Windows does
// for a type it does not know, "Файл" and its extension. Folders and the
// rest keep Qt's words, which its Russian catalogue gives. Called on the
// file dialog's gathering thread too.
class RussianFileTypes final : public QFileIconProvider
{
public:
    QString type(const QFileInfo &info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? u"Файл"_s : u"Файл \"%1\""_s.arg(suffix.toUpper());
    }
};

QFileIconProvider *russianFileTypes()
{
    static RussianFileTypes provider;
    return &provider;
}

} // namespace

QStringList qtNameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &name = parts.at(i);
        QStringList masks = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &mask : masks) {
            mask = mask.trimmed();
            if (mask == u"*.*")
                mask = u"*"_s;
        }
        const QString joined = masks.join(u' ');
        if (name.endsWith(u'(' + parts.at(i + 1) + u')') || name.endsWith(u'(' + joined + u')'))
            result.append(name);
        else
            result.append(name + u" ("_s + joined + u')');
    }
    return result;
}

bool FileDialog::Execute(QWidget *parent)
{
    QString chosen;
    if (FileDialogRecorder *recorder = currentRecorder()) {
        chosen = recorder->answer(*this);
    } else {
        QFileDialog dialog(parent, Title);
        dialog.setIconProvider(russianFileTypes());
        if (Mode == FileDialogMode::Save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }
        dialog.setNameFilters(qtNameFilters(Filter));
        dialog.setDefaultSuffix(DefaultExt);
        const QFileInfo preset(FileName);
        const QString folder = FileName.contains(u'/') ? preset.absolutePath() : InitialDir;
        if (!folder.isEmpty())
            dialog.setDirectory(folder);
        if (!FileName.isEmpty())
            dialog.selectFile(preset.fileName());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    if (RememberFolder)
        InitialDir = QFileInfo(chosen).absolutePath();
    return true;
}

FileDialogRecorder::FileDialogRecorder()
    : m_previous(currentRecorder())
{
    currentRecorder() = this;
}

FileDialogRecorder::~FileDialogRecorder()
{
    currentRecorder() = m_previous;
}

QString FileDialogRecorder::answer(const FileDialog &dialog)
{
    m_shown.append(dialog);
    return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
}

} // namespace Platform
