#pragma once

#include "common/keyedlist.h"
#include "config/dbinfo.h"

#include <vector>

// What the settings file holds: whether the program is configured, the
// database descriptions, the predefined accounts and the current database.
struct TSettingsModel
{
    bool Configured = false;
    KeyedList Accounts; // user name=stored password
    int ActiveDB = 0;   // index into Databases, never checked against it here
    std::vector<TDBInfo> Databases;
};
