#pragma once

#include "config/settingsmodel.h"

#include <QString>

#include <functional>

// Two programs may have one settings file open: a window left open, an
// unattended run that changes the administrator password, a second window.
// Each writes only what it changed itself, onto the file as it is now.

// True when `a` and `b` say the same: the flag, the current description,
// the descriptions (in any order; a password in any stored form of the same
// plain text) and the accounts (in order). What a configuration dialog
// accepted without a change is no change.
bool SameSettings(const TSettingsModel &a, const TSettingsModel &b);

// The same test for one description, and for one account line.
bool SameDescription(const TDBInfo &a, const TDBInfo &b);
bool SameAccount(const QString &nameA, const QString &storedA, const QString &nameB,
                 const QString &storedB);

enum class SettingsEntry { Description, Account };

// Asked where both sides changed one entry, each in its own way: true keeps
// `ours`, false keeps the file's (`theirs`).
using TMergeQuestion = std::function<bool(SettingsEntry kind, const QString &name)>;

// `ours` applied onto `theirs`: what `ours` changed since `base` (the copy
// it read, or last wrote), description by description (by Description) and
// account by account (by name, letter case ignored); everything else as in
// `theirs`. The current database follows whoever changed it, by its
// description. Descriptions keep the order of `ours`, those only `theirs`
// has follow in theirs; a list that `ours` keeps sorted stays sorted.
TSettingsModel MergeSettings(const TSettingsModel &base, const TSettingsModel &ours,
                             const TSettingsModel &theirs, const TMergeQuestion &keepOurs);
