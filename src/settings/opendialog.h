#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// The open-file dialog of the settings dialogs: one object serves several
// buttons and keeps its file name from one use to the next. Filters are
// written "Name|mask;mask|Name|mask".
class TOpenDialog final
{
public:
    QString Title;
    QString Filter;
    QString FileName; // proposed on entry, the chosen file after OK
    bool FileMustExist = false;

    // Shows the dialog, or lets an OpenDialogRecorder answer; true when a file
    // was chosen, which FileName then holds.
    bool Execute(QWidget *parent = nullptr);

    // "Name|*.a;*.b|All|*.*" as Qt's name filters "Name (*.a *.b)", "All (*)".
    static QStringList NameFilters(const QString &filter);
};

// Answers open-file dialogs without a window while it lives, from a queue of
// file names (an empty one is Cancel; Cancel when the queue is empty), and
// records each dialog as it was asked.
class OpenDialogRecorder final
{
public:
    OpenDialogRecorder();
    ~OpenDialogRecorder();
    OpenDialogRecorder(const OpenDialogRecorder &) = delete;
    OpenDialogRecorder &operator=(const OpenDialogRecorder &) = delete;

    void addAnswer(const QString &fileName) { m_answers.append(fileName); }
    const QList<TOpenDialog> &shown() const { return m_shown; }

    QString answer(const TOpenDialog &dialog);

private:
    OpenDialogRecorder *m_previous = nullptr;
    QList<QString> m_answers;
    QList<TOpenDialog> m_shown;
};
