#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace Platform {

// An open-file dialog that remembers its file name, folder and masks from one
// use to the next. The masks are written "Name|mask;mask|Name|mask".
struct OpenFileDialog
{
    explicit OpenFileDialog(const QString &title = QString())
        : Title(title)
    {}

    QString Title;
    QString FileName;   // preselected on entry, the chosen file after OK
    QString InitialDir; // where the dialog opens when FileName has no folder
    QString Filter;

    // Shows the dialog (or lets a FileDialogRecorder answer); true when a file
    // was chosen, which FileName then holds.
    bool Execute(QWidget *parent = nullptr);
};

// "Name|*.a;*.b|All|*.*" as Qt's name filters: "Name (*.a *.b)", "All (*)".
// A name that already ends in its masks in brackets is not given them twice.
QStringList qtNameFilters(const QString &filter);

// Answers open-file dialogs without a window while it lives: each Execute
// takes the next scripted answer (a file name, or an empty text for Cancel;
// Cancel when none is left) and records the dialog as it was asked.
class FileDialogRecorder final
{
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder &) = delete;
    FileDialogRecorder &operator=(const FileDialogRecorder &) = delete;

    void setNextFileName(const QString &fileName) { m_answers.append(fileName); }
    void setNextCancel() { m_answers.append(QString()); }
    const QList<OpenFileDialog> &shown() const { return m_shown; }

    // The answer to one dialog; used by OpenFileDialog::Execute.
    QString answer(const OpenFileDialog &dialog);

private:
    FileDialogRecorder *m_previous = nullptr;
    QList<QString> m_answers;
    QList<OpenFileDialog> m_shown;
};

} // namespace Platform
