#include "filedialog_gui.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

#include <iterator>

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

// The size and date columns in Russian. The file system model words them by
// the process's locale, which the program leaves as it is (the names of its
// backup files are made by it); only the shown text changes here, so sorting
// by these columns still goes by the model's own sizes and times.
class RussianFileDetails final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == SizeColumn && !files->isDir(source))
            return russianFileSize(files->size(source));
        if (index.column() == DateColumn) {
            const QDateTime modified = files->lastModified(source);
            if (modified.isValid())
                return QLocale(QLocale::Russian).toString(modified, QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

    // The columns of QFileSystemModel.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;
};

} // namespace

QString russianFileSize(qint64 bytes)
{
    const QLocale russian(QLocale::Russian);
    if (bytes < 1024)
        return u"%1 байт"_s.arg(russian.toString(bytes));
    static const QString units[] = {u"КБ"_s, u"МБ"_s, u"ГБ"_s, u"ТБ"_s};
    double value = double(bytes) / 1024;
    int unit = 0;
    // 1023.5 КБ and up would be shown as "1024 КБ": the next unit instead.
    while (value >= 1023.5 && unit + 1 < int(std::size(units))) {
        value /= 1024;
        ++unit;
    }
    // Three figures or so, as a file manager shows them: "4,9 КБ", "512 КБ".
    return u"%1 %2"_s.arg(russian.toString(value, 'f', value < 100 ? 1 : 0), units[unit]);
}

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
        dialog.setProxyModel(new RussianFileDetails(&dialog));
        dialog.setIconProvider(russianFileTypes());
        // The whole date, as wide as it takes: a column of Qt's own width
        // cuts the year in the middle.
        if (auto *details = dialog.findChild<QTreeView *>(u"treeView"_s))
            details->header()->setSectionResizeMode(RussianFileDetails::DateColumn,
                                                    QHeaderView::ResizeToContents);
        if (Mode == FileDialogMode::Save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }
        if (!LookInLabel.isEmpty())
            dialog.setLabelText(QFileDialog::LookIn, LookInLabel);
        if (!FileNameLabel.isEmpty())
            dialog.setLabelText(QFileDialog::FileName, FileNameLabel);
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
