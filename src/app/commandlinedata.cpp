#include "commandlinedata.h"

using namespace Qt::Literals::StringLiterals;

TCommandLineData *CommandLineData = nullptr;

TCommandLineData::TCommandLineData(const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_arguments(arguments)
{
    setObjectName(u"CommandLineData"_s);
    if (!CommandLineData)
        CommandLineData = this;
    Parse();
}

TCommandLineData::~TCommandLineData()
{
    if (CommandLineData == this)
        CommandLineData = nullptr;
}

bool TCommandLineData::HasOptions(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).contains(u'-'))
            return true;
    }
    return false;
}

void TCommandLineData::Parse()
{
    // One option per argument: the text after its first prefix, split at the
    // first separator into name and value.
    Options.clear();
    for (qsizetype i = 1; i < m_arguments.size(); ++i) {
        const QString &argument = m_arguments.at(i);
        const qsizetype start = argument.indexOf(OptionPrefix);
        if (start < 0)
            continue;
        const QString option = argument.mid(start + OptionPrefix.size());
        const qsizetype separator = option.indexOf(ValueSeparator);
        QString name = separator < 0 ? option : option.left(separator);
        const QString value =
            separator < 0 ? QString() : option.mid(separator + ValueSeparator.size());
        if (UpperCaseNames)
            name = name.toUpper();
        Options.add(name + u'=' + value);
    }
}
