#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Parameter blocks built from the components' Params lines. A line is
// "name=value" or a bare "name"; names ignore letter case and may carry the
// client library's prefix ("isc_dpb_user_name"). An unknown name or a
// malformed value is an EIBError naming the line: a silently dropped option
// would leave the caller with a connection or transaction of another kind
// than asked for.
namespace IBParams {

// Seconds that every attach, of a database or of the service manager, waits
// for a server that does not answer (a silent host, a connection attempt
// that is dropped, a port that accepts and never replies) before it gives
// up. Without it the client library waits minutes.
inline constexpr int DefaultConnectTimeout = 10;

// Database parameter block. Strings: user_name, password, lc_ctype,
// sql_role_name, lc_messages; numbers: num_buffers, connect_timeout,
// dummy_packet_interval, sql_dialect, and for a creation page_size and
// force_write (0 writes without waiting for the disk). A connectTimeout > 0 adds
// connect_timeout unless a line gives it. The path and the strings are
// passed as UTF-8 (isc_dpb_utf8_filename is set).
QByteArray databaseBlock(const QStringList &params, int connectTimeout = 0);

// The name the client library tells the server for this process (the
// program's path) where the library cannot tell it itself: it refuses every
// attach, of a database and of the service manager alike, with "Cannot
// transliterate character between character sets" when the path is not
// UTF-8 (a folder named in KOI8-R). Then the path, "?" for each byte that is
// not UTF-8, goes in the parameter block in its place; empty otherwise, and
// the library names the process as usual.
QByteArray processNameOverride();

// Transaction parameter block; an empty list gives an empty block, which
// the server takes as its default transaction (concurrency, write, wait).
// Flags: consistency, concurrency, shared, protected, exclusive, wait,
// nowait, read, write, ignore_limbo, read_committed, autocommit,
// rec_version, no_rec_version, restart_requests, no_auto_undo; with a value:
// lock_read=TABLE, lock_write=TABLE, lock_timeout=SECONDS. Of two options of
// one kind ("read" and "write"; two isolation levels; "wait" and "nowait";
// "rec_version" and "no_rec_version") the later one counts.
QByteArray transactionBlock(const QStringList &params);

// The value of the first line named `name` (letter case ignored, the library
// prefix allowed), or a null string when there is none.
QString value(const QStringList &params, const QString &name);

} // namespace IBParams
