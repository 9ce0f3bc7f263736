#pragma once

#include "config/dbinfo.h"

#include <QList>
#include <QString>

#include <functional>

// The settings of a description as the configuration dialog lists them: rows
// of a caption and a value, grouped under three headers.
struct TDBPropertyRow
{
    QString caption;
    // Null for a group header.
    std::function<QString(const TDBInfo &)> value;
};

const QList<TDBPropertyRow> &DBPropertyRows();
