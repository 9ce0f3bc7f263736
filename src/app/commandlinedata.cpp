/*
 * Splits the program's arguments into named options and stray arguments, and keeps the first
 * instance as the global CommandLineData. The constructor parses at once. Parse walks the
 * arguments after the program's path, and ParseParam sends each one to Strays or splits it through
 * repeated GetNextOption calls, each reporting how many characters it consumed. It also builds the
 * help text.
 */
#include "commandlinedata.h"

using namespace Qt::Literals::StringLiterals;

// Stays null until the first TCommandLineData is built; only that instance's destructor clears it
// again.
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

bool TCommandLineData::HasArguments(const QStringList &arguments)
{
    return arguments.size() > 1;
}

void TCommandLineData::Parse()
{
    Options.clear();
    Strays.clear();
    for (qsizetype i = 1; i < m_arguments.size(); ++i)
        ParseParam(m_arguments.at(i));
}

void TCommandLineData::ParseParam(const QString &argument)
{
    // A null string is dropped without becoming a stray; an empty one is not null and lands in
    // Strays.
    if (argument.isNull())
        return;
    // A "-" inside a path ("/backups/nightly-r") must never turn it into a
    // switch that runs.
    if (!argument.startsWith(OptionPrefix)) {
        Strays.append(argument);
        return;
    }
    int position = 0;
    for (;;) {
        QString name;
        QString value;
        const int taken = GetNextOption(argument, position, name, value);
        if (taken < 1)
            return;
        // Names are stored uppercased, so "-b" and "-B" give the same entry.
        if (UpperCaseNames)
            name = name.toUpper();
        Options.addPair(name, value);
        // Each pass resumes where the last option ended. For "-CA-H" the first call takes 3
        // ("CA"), the next from 3 takes 2 ("H"), then position 5 yields 0.
        position += taken;
    }
}

int TCommandLineData::GetNextOption(const QString &argument, int start, QString &name,
                                    QString &value) const
{
    // A start at or past the end returns 0, which ends ParseParam's loop.
    if (start < 0 || start >= argument.size())
        return 0;
    const QStringView rest = QStringView(argument).mid(start);
    const qsizetype prefix = rest.indexOf(OptionPrefix);
    if (prefix < 0)
        return 0;

    QStringView option = rest.mid(prefix + 1);
    const qsizetype separator = option.indexOf(ValueSeparator);
    const qsizetype nextPrefix = option.indexOf(OptionPrefix);
    // A "-" ends the option only while no value has begun: a value is a
    // path or a description, and both may hold "-".
    if (nextPrefix >= 0 && (separator < 0 || nextPrefix < separator))
        option = option.left(nextPrefix);
    // Counts the skipped characters, the prefix and the option. For "-B:/x-y" the ":" at 1
    // precedes the "-" at 4, so nothing is cut and 7 are taken.
    const int taken = int(prefix + 1 + option.size());

    const qsizetype colon = option.indexOf(ValueSeparator);
    if (colon < 0) {
        name = option.toString();
        value.clear();
    } else {
        name = option.left(colon).toString();
        value = option.mid(colon + 1).toString();
    }
    return taken;
}

QString CommandLineHelpText(const QString &programName)
{
    return programName +
           u" [-параметр[:значение]] [...]\n\n"
           u"Описание параметров командной строки:\n\n"
           u"-DB:\"Описание БД\" - использовать настройки конфигурации для БД с указанным "
           u"описанием\n"
           u"-CB:\"Файл с SQL сценарием\" - создать базу данных используя SQL сценарий,\n"
           u"расположенный в указанном файле;\n"
           u"-CA - создать предопределенные учетные записи пользователей;\n"
           u"-B:\"Файл с копией БД\" - выполнить резервирование базы данных в указанный файл;\n"
           u"-R:\"Файл с копией БД\" - восстановить базу данных из указанного файла;\n"
           u"-CF:\"Файл с настройками программы\" - использовать указанный файл конфигурации;\n"
           u"-H - показать информацию о параметрах командной строки;"_s;
}
