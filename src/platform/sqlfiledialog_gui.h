#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace Platform {

// An open or save dialog for one kind of file. The filter is written the
// framework's way, "Name|mask;mask|Name|mask"; the folder of the last file
// chosen is where the next use opens.
struct SqlFileDialog
{
    enum class Mode { Open, Save };

    Mode mode = Mode::Open;
    QString title;
    QString filter;
    QString defaultSuffix; // added to a typed name without one; no dot
    QString directory;     // where the dialog opens; updated by each choice

    // Shows the dialog, or lets a SqlFileDialogRecorder answer. The chosen
    // file, or an empty text when the user cancelled. An open dialog accepts
    // only a file that exists; a save dialog asks before replacing one.
    QString exec(QWidget *parent = nullptr);
};

// "Name|*.a;*.b|All|*.*" in Qt's form "Name (*.a *.b);;All (*)".
QString qtFileFilter(const QString &filter);

// Answers the dialogs without a window while it lives: each one takes the
// next scripted answer (a file name, or an empty text for Cancel; Cancel when
// none is left) and is recorded as it was asked.
class SqlFileDialogRecorder final
{
public:
    SqlFileDialogRecorder();
    ~SqlFileDialogRecorder();
    SqlFileDialogRecorder(const SqlFileDialogRecorder &) = delete;
    SqlFileDialogRecorder &operator=(const SqlFileDialogRecorder &) = delete;

    void setNextFileName(const QString &fileName) { m_answers.append(fileName); }
    void setNextCancel() { m_answers.append(QString()); }
    const QList<SqlFileDialog> &shown() const { return m_shown; }

    // The answer to one dialog; used by SqlFileDialog::exec.
    QString answer(const SqlFileDialog &dialog);

private:
    SqlFileDialogRecorder *m_previous = nullptr;
    QList<QString> m_answers;
    QList<SqlFileDialog> m_shown;
};

} // namespace Platform
