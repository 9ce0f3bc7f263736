#pragma once

#include "config/settingsmodel.h"

#include <QString>
#include <QStringList>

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

// One entry that both sides changed, each in its own way.
struct TMergeConflict
{
    SettingsEntry kind = SettingsEntry::Description;
    QString name; // the description, or the account's name
    // The elements of a description that both changed (their names in the
    // file: "Password", "Script", ...); empty where one side deleted the
    // entry, and for an account.
    QStringList fields;
    bool ourGone = false;   // this side deleted it
    bool theirGone = false; // the file's side deleted it
    // The entry, the fields and what each side made of them: an answer
    // holds while this stays the same.
    QString key;
};

// How an element of a description is named to the user.
QString SettingsFieldTitle(const QString &field);
// "пароль, сценарий создания": the conflict's fields to the user.
QString SettingsFieldTitles(const QStringList &fields);

// Asked for each conflict: true keeps `ours` (in the fields that differ),
// false keeps the file's (`theirs`).
using TMergeQuestion = std::function<bool(const TMergeConflict &conflict)>;

// `ours` applied onto `theirs`: what `ours` changed since `base` (the copy
// it read, or last wrote), description by description (by Description) and
// within one description element by element, and account by account (by
// name, letter case ignored); everything else as in `theirs`. So a changed
// password and a changed script of one description are both kept. The
// current database follows whoever changed it, by its description.
// Descriptions keep the order of `ours`, those only `theirs` has follow in
// theirs; a list that `ours` keeps sorted stays sorted.
TSettingsModel MergeSettings(const TSettingsModel &base, const TSettingsModel &ours,
                             const TSettingsModel &theirs, const TMergeQuestion &keepOurs);
