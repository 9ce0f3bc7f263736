#pragma once

#include <QFlags>

// The backup and restore option sets of a database description. Each value is
// its bit in the description's stored option byte, in the order of the client
// library's option sets; the service components turn them into request words.
// Backup options; bit 0 is IgnoreChecksums.
enum class TBackupOption : quint8 {
    IgnoreChecksums = 0x01,
    IgnoreLimbo = 0x02,
    MetadataOnly = 0x04,
    NoGarbageCollection = 0x08,
    OldMetadataDesc = 0x10,
    NonTransportable = 0x20,
    ConvertExtTables = 0x40,
};
Q_DECLARE_FLAGS(TBackupOptions, TBackupOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBackupOptions)

// Restore options; bit 0 is DeactivateIndexes.
enum class TRestoreOption : quint8 {
    DeactivateIndexes = 0x01,
    NoShadow = 0x02,
    NoValidityCheck = 0x04,
    OneRelationAtATime = 0x08,
    Replace = 0x10,
    CreateNewDB = 0x20,
    UseAllSpace = 0x40,
};
Q_DECLARE_FLAGS(TRestoreOptions, TRestoreOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRestoreOptions)

// Both sets hold seven options, bit 0 to bit 6.
inline constexpr int OptionCount = 7;
constexpr TBackupOption backupOptionAt(int bit) { return TBackupOption(1 << bit); }
constexpr TRestoreOption restoreOptionAt(int bit) { return TRestoreOption(1 << bit); }
