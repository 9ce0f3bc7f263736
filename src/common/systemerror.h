#pragma once

#include <QString>

// What the system error `error` (an errno value) means, in Russian: the C
// library's own texts follow the process's locale, which is seldom Russian
// and never so under cron. Codes without a text of ours are named by number
// with the library's text.
QString SystemErrorText(int error);
