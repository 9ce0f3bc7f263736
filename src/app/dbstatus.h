#pragma once

#include <QtGlobal>

// What the main window last saw of a database: reachable for everyone,
// reachable for SYSDBA alone after this program shut it down, or not
// reachable at all (also the state of "no database").
enum TDBStatus : quint8 {
    dbsMultiUser = 0,
    dbsExclusive = 1,
    dbsUnavailable = 2,
};
