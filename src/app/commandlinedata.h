#pragma once

#include "common/keyedlist.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The program's command line turned into "NAME=value" option lines. Whether
// there is any option decides the program's mode: with options it runs them
// unattended and ends without a window. One instance, reached through
// CommandLineData.
class TCommandLineData final : public QObject
{
    Q_OBJECT

public:
    // `arguments` as the program received them, its own path first; parses
    // them at once.
    explicit TCommandLineData(const QStringList &arguments, QObject *parent = nullptr);
    ~TCommandLineData() override;
    TCommandLineData(const TCommandLineData &) = delete;
    TCommandLineData &operator=(const TCommandLineData &) = delete;

    // True when any argument after the program's path holds the option
    // prefix. Needs no instance, so that the program can choose how to start
    // before anything else exists; it always agrees with Options being empty.
    static bool HasOptions(const QStringList &arguments);

    // Rebuilds Options from the arguments.
    void Parse();

    const QStringList &Arguments() const { return m_arguments; }

    KeyedList Options; // NAME=value, in the order found
    const QString OptionPrefix = QStringLiteral("-");
    const QString ValueSeparator = QStringLiteral(":");
    const bool UpperCaseNames = true;

private:
    QStringList m_arguments;
};

// The single command line of the program, or null before it exists.
extern TCommandLineData *CommandLineData;
