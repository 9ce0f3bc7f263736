#pragma once

#include <QString>

class QFileDevice;
class QIODevice;

// What the system error `error` (an errno value) means, in Russian: the C
// library's own texts follow the process's locale, which is seldom Russian
// and never so under cron. Codes without a text of ours are named by number
// with the library's text.
QString SystemErrorText(int error);

// Why the last operation on `file` failed, in Russian. Qt words its reasons
// in English: the system's reason behind them (Qt passes on the C library's
// text for the errno of the failed call, at the end of its own where it adds
// one) is named as SystemErrorText names it; without one, the kind of
// failure that the file reports.
QString FileErrorText(const QFileDevice &file);

// The same for any device: a file as above, another device by a general
// reason alone.
QString DeviceErrorText(const QIODevice &device);
