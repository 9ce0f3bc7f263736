#pragma once

#include <QString>

// The message catalogue: the program's fixed user-visible texts, 0 to 119.
// Callers use constant indexes; texts with conversions go through FormatMsg.
inline constexpr int MessageCount = 120;

// The text of message `index`; empty for an index outside the table.
QString Msg(int index);

// printf-style formatting of a catalogue text: "%s" takes the next text
// argument unchanged, "%d" and "%i" the next integer in decimal. Arguments are
// consumed in the order the conversions stand.
template<typename... Args>
QString FormatMsg(int index, const Args &...args);

namespace MessageFormat {

struct Arg
{
    bool isText = false;
    QString text;
    long long number = 0;

    Arg(const QString &t) : isText(true), text(t) {}
    Arg(const char16_t *t) : isText(true), text(QString::fromUtf16(t)) {}
    Arg(int n) : number(n) {}
    Arg(long n) : number(n) {}
    Arg(long long n) : number(n) {}
};

QString format(const QString &pattern, std::initializer_list<Arg> args);

} // namespace MessageFormat

template<typename... Args>
QString FormatMsg(int index, const Args &...args)
{
    return MessageFormat::format(Msg(index), {MessageFormat::Arg(args)...});
}
