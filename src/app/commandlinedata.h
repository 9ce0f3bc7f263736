#pragma once

#include "common/keyedlist.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

// One switch of an unattended run.
struct TCommandLineSwitch
{
    const char16_t *name;
    bool takesValue;
};

// The switches the program acts on, in the order they are carried out
// whatever order they were typed in: the settings file first, then the
// database, creation, accounts, backup, restore and the help text.
inline constexpr std::array<TCommandLineSwitch, 7> CommandLineSwitches = {{
    {u"CF", true},
    {u"DB", true},
    {u"CB", true},
    {u"CA", false},
    {u"B", true},
    {u"R", true},
    {u"H", false},
}};

// The command line as a list of options. Each option is a "-" followed by
// its name and, after a ":", its value; several may stand in one argument
// ("-CA-H"). Once the ":" has been read the value runs to the end of its
// argument, so a path holding "-" stays whole. Only an argument that begins
// with "-" holds options: any other (a path typed in the wrong place) is kept
// aside as a stray, never searched for a "-" inside it. One instance, reached
// through CommandLineData; whether the program got any argument at all
// decides its mode.
class TCommandLineData final : public QObject
{
    Q_OBJECT

public:
    // `arguments` as the program received them, its own path first; parses
    // them at once. The first instance becomes CommandLineData.
    explicit TCommandLineData(const QStringList &arguments, QObject *parent = nullptr);
    ~TCommandLineData() override;
    TCommandLineData(const TCommandLineData &) = delete;
    TCommandLineData &operator=(const TCommandLineData &) = delete;

    // True when any argument follows the program's path: the program then
    // runs unattended, and an argument that is no option is an error there,
    // never a reason to open the window. Needs no instance, so that the
    // program can choose how to start before anything else exists; it always
    // agrees with Empty().
    static bool HasArguments(const QStringList &arguments);
    // No option and no stray argument.
    bool Empty() const { return Options.isEmpty() && Strays.isEmpty(); }

    // Rebuilds Options and Strays from the arguments, one ParseParam each
    // (the program's path left out).
    void Parse();
    // Appends every option found in one argument, or the argument to Strays
    // when it does not begin with the option prefix.
    void ParseParam(const QString &argument);
    // Reads the option that starts at the first "-" at or after `start`
    // (0-based) into `name` and `value`, and returns how many characters it
    // took from `start` on; 0, leaving `name` and `value` alone, when no "-"
    // follows. The option ends before the next "-" unless a ":" comes first.
    int GetNextOption(const QString &argument, int start, QString &name, QString &value) const;

    // Whether an option of that name was given (letter case ignored).
    bool HasOption(const QString &name) const { return Options.containsName(name); }
    // The value of the first option of that name; empty when it has none.
    QString OptionValue(const QString &name) const { return Options.value(name); }

    static constexpr QChar OptionPrefix = u'-';
    static constexpr QChar ValueSeparator = u':';
    static constexpr bool UpperCaseNames = true;

    const QStringList &Arguments() const { return m_arguments; }

    // "NAME=value", one line per option in the order found.
    KeyedList Options;
    // The arguments that do not begin with the option prefix, as typed.
    QStringList Strays;

private:
    QStringList m_arguments;
};

// The text of the help switch, led by the program file's name.
QString CommandLineHelpText(const QString &programName);

// The single command line of the program, or null before it exists.
extern TCommandLineData *CommandLineData;
