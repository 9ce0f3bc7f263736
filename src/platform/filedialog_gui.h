#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace Platform {

enum class FileDialogMode { Open, Save };

// An open or save dialog that one object keeps from one use to the next, so
// the file it last gave is proposed again. The masks are written the
// framework's way, "Name|mask;mask|Name|mask".
struct FileDialog
{
    FileDialog() = default;
    explicit FileDialog(const QString &title, FileDialogMode mode = FileDialogMode::Open)
        : Mode(mode)
        , Title(title)
    {}

    FileDialogMode Mode = FileDialogMode::Open;
    QString Title;
    QString Filter;
    QString FileName;   // proposed on entry, the chosen file after OK
    QString InitialDir; // where the dialog opens when FileName has no folder
    QString DefaultExt; // added to a typed name without one; no dot
    // An open dialog accepts only a file that exists unless this is off; a
    // save dialog asks before replacing one instead.
    bool FileMustExist = true;
    // A choice moves InitialDir to the chosen file's folder, for callers that
    // clear FileName and still want the next use to open where the last ended.
    bool RememberFolder = false;
    // The words before the folder list's path and before the file name
    // (empty: the toolkit's own, "Перейти к:" and "Имя файла:").
    QString LookInLabel;
    QString FileNameLabel;

    // Shows the dialog (or lets a FileDialogRecorder answer); true when a file
    // was chosen, which FileName then holds.
    bool Execute(QWidget *parent = nullptr);
};

// "Name|*.a;*.b|All|*.*" as Qt's name filters: "Name (*.a *.b)", "All (*)".
// A name that already ends in its masks in brackets is not given them twice.
QStringList qtNameFilters(const QString &filter);

// A file's size the way the file dialog shows it: "100 байт", "4,9 КБ",
// "512 КБ", "3,0 МБ".
QString russianFileSize(qint64 bytes);

// Answers file dialogs without a window while it lives: each Execute takes
// the next scripted answer (a file name, or an empty text for Cancel; Cancel
// when none is left) and records the dialog as it was asked.
class FileDialogRecorder final
{
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder &) = delete;
    FileDialogRecorder &operator=(const FileDialogRecorder &) = delete;

    void setNextFileName(const QString &fileName) { m_answers.append(fileName); }
    void setNextCancel() { m_answers.append(QString()); }
    const QList<FileDialog> &shown() const { return m_shown; }

    // The answer to one dialog; used by FileDialog::Execute.
    QString answer(const FileDialog &dialog);

private:
    FileDialogRecorder *m_previous = nullptr;
    QList<QString> m_answers;
    QList<FileDialog> m_shown;
};

} // namespace Platform
