/*
 * Declares the table of Firebird client functions that the client code calls through fbApi(),
 * built from one X-macro list. VELMO_FB_FUNCTIONS names each function once. FbApi expands that
 * list into typed pointer members, and fbapi.cpp expands the same list to look each one up by
 * name, so one new entry adds both the member and its lookup. Callers fetch the table with fbApi()
 * and call through its members. setClientLibraryNames takes effect only before the first
 * successful fbApi call, because a loaded table is cached and the names are not read again.
 */
#pragma once

#include <ibase.h>

#include <QString>

// The Firebird client library, loaded on first use with dlopen. Every call into
// the library goes through the table below; nothing links against it.
#define VELMO_FB_FUNCTIONS(X)                                                                      \
    X(isc_attach_database)                                                                         \
    X(isc_create_database)                                                                         \
    X(isc_detach_database)                                                                         \
    X(isc_drop_database)                                                                           \
    X(isc_database_info)                                                                           \
    X(isc_start_multiple)                                                                          \
    X(isc_commit_transaction)                                                                      \
    X(isc_commit_retaining)                                                                        \
    X(isc_rollback_transaction)                                                                    \
    X(isc_rollback_retaining)                                                                      \
    X(isc_dsql_allocate_statement)                                                                 \
    X(isc_dsql_prepare)                                                                            \
    X(isc_dsql_describe)                                                                           \
    X(isc_dsql_describe_bind)                                                                      \
    X(isc_dsql_execute)                                                                            \
    X(isc_dsql_execute2)                                                                           \
    X(isc_dsql_execute_immediate)                                                                  \
    X(isc_dsql_fetch)                                                                              \
    X(isc_dsql_free_statement)                                                                     \
    X(isc_dsql_sql_info)                                                                           \
    X(isc_open_blob2)                                                                              \
    X(isc_create_blob2)                                                                            \
    X(isc_get_segment)                                                                             \
    X(isc_put_segment)                                                                             \
    X(isc_close_blob)                                                                              \
    X(isc_cancel_blob)                                                                             \
    X(isc_service_attach)                                                                          \
    X(isc_service_detach)                                                                          \
    X(isc_service_start)                                                                           \
    X(isc_service_query)                                                                           \
    X(fb_interpret)                                                                                \
    X(isc_sqlcode)                                                                                 \
    X(isc_sql_interprete)                                                                          \
    X(isc_vax_integer)                                                                             \
    X(isc_portable_integer)                                                                        \
    X(isc_decode_sql_date)                                                                         \
    X(isc_decode_sql_time)                                                                         \
    X(isc_decode_timestamp)                                                                        \
    X(isc_encode_sql_date)                                                                         \
    X(isc_encode_sql_time)                                                                         \
    X(isc_encode_timestamp)                                                                        \
    X(fb_cancel_operation)

// Holds one pointer per listed function, all null by default. The table that fbApi returns has
// every member set, since a missing symbol throws before the table is stored.
struct FbApi
{
// decltype(&::name) takes the exact pointer type from the prototype in ibase.h, so each call
// through a member is checked against the header's signature. Callers write fb.isc_dsql_fetch(...)
// just as they would call the function itself.
#define VELMO_FB_MEMBER(name) decltype(&::name) name = nullptr;
    // Expands to one member for each entry of the list above, in list order.
    VELMO_FB_FUNCTIONS(VELMO_FB_MEMBER)
#undef VELMO_FB_MEMBER
};

// The loaded library. Throws EIBError naming the library or the function when
// either is missing. Thread-safe; the library stays loaded until exit.
const FbApi &fbApi();

// The library names tried in order: "libfbclient.so.2", then "libfbclient.so".
// Tests replace them before the first call to see the missing-library error.
void setClientLibraryNames(const QStringList &names);
