/*
 * Wraps one client-library transaction handle: a non-zero handle is what makes the transaction
 * active. StartTransaction builds the parameter block from the Params lines and starts the handle
 * on the default database. The four end calls all go through end, which commits or rolls back,
 * with or without retaining. The database the transaction was started on is told when it starts
 * and when it fully ends, and statements that open cursors register here so that a full end closes
 * them first. The destructor uses endQuietly, which falls back from the default action to a
 * rollback and finally just drops the handle.
 */
#include "ibtransaction.h"

#include "fbapi.h"
#include "ibdatabase.h"
#include "iberror.h"
#include "ibparams.h"
#include "ibsql.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The transaction existence block of isc_start_multiple, laid out as the
// client library reads it.
struct TransactionExistenceBlock
{
    isc_db_handle *database;
    int tpbLength;
    const char *tpb;
};

} // namespace

TIBTransaction::TIBTransaction(QObject *parent)
    : QObject(parent)
{
}

TIBTransaction::~TIBTransaction()
{
    endQuietly();
}

TIBDatabase *TIBTransaction::DefaultDatabase() const
{
    return m_database;
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase *database)
{
    // Setting the same database again returns before the active check, so it never throws.
    if (database == m_database)
        return;
    if (InTransaction())
        throw EIBError(u"Нельзя сменить базу данных активной транзакции"_s);
    m_database = database;
    // Only a database without a default transaction takes this one; one that already has a default
    // keeps it.
    if (database && !database->DefaultTransaction())
        database->SetDefaultTransaction(this);
}

void TIBTransaction::StartTransaction()
{
    if (InTransaction())
        throw EIBError(u"Транзакция уже активна"_s);
    if (!m_database)
        throw EIBError(u"У транзакции нет базы данных"_s);
    m_database->CheckConnected();

    const QByteArray tpb = IBParams::transactionBlock(m_params);
    // An empty parameter block is passed as a null pointer with length 0, which starts the
    // server's default transaction.
    TransactionExistenceBlock teb{m_database->Handle(), int(tpb.size()),
                                  tpb.isEmpty() ? nullptr : tpb.constData()};
    ISC_STATUS_ARRAY status{};
    // The count of 1 matches the single existence block: the transaction spans only this database.
    fbApi().isc_start_multiple(status, &m_handle, 1, &teb);
    if (status[0] == 1 && status[1] != 0) {
        // The handle is zeroed before the error is reported, so InTransaction stays false after a
        // refused start.
        m_handle = 0;
        checkStatus(status);
    }
    m_startedOn = m_database;
    m_database->transactionStarted(this);
}

void TIBTransaction::EnsureStarted()
{
    if (!InTransaction())
        StartTransaction();
}

void TIBTransaction::CheckActive() const
{
    if (!InTransaction())
        throw EIBError(u"Транзакция не активна"_s);
}

void TIBTransaction::Commit()
{
    end(EndAction::Commit, false);
}

void TIBTransaction::Rollback()
{
    end(EndAction::Rollback, false);
}

void TIBTransaction::CommitRetaining()
{
    end(EndAction::Commit, true);
}

void TIBTransaction::RollbackRetaining()
{
    end(EndAction::Rollback, true);
}

void TIBTransaction::end(EndAction action, bool retaining)
{
    CheckActive();
    const FbApi &fb = fbApi();
    // Cursors are closed before the library call; the retaining variants keep them, because the
    // handle stays the same.
    if (!retaining)
        closeCursors();
    ISC_STATUS_ARRAY status{};
    if (action == EndAction::Commit) {
        if (retaining)
            fb.isc_commit_retaining(status, &m_handle);
        else
            fb.isc_commit_transaction(status, &m_handle);
    } else {
        if (retaining)
            fb.isc_rollback_retaining(status, &m_handle);
        else
            fb.isc_rollback_transaction(status, &m_handle);
    }
    // A failed commit leaves the transaction active for the caller to roll
    // back; a failed rollback too (the library keeps the handle then).
    checkStatus(status);
    // Only a full end clears the handle and unregisters from the database; a retaining end leaves
    // the transaction active.
    if (!retaining) {
        m_handle = 0;
        if (m_startedOn)
            m_startedOn->transactionEnded(this);
        m_startedOn = nullptr;
    }
}

void TIBTransaction::endQuietly()
{
    if (!InTransaction())
        return;
    try {
        end(m_defaultAction, false);
        return;
    } catch (const EIBError &) {
    }
    try {
        // After a failed commit, a rollback is tried; after a failed rollback nothing more is
        // tried before the handle is dropped.
        if (m_defaultAction == EndAction::Commit)
            end(EndAction::Rollback, false);
    } catch (const EIBError &) {
    }
    // The connection is gone or the library refuses: forget the handle so
    // that the database can still detach.
    if (InTransaction()) {
        closeCursors();
        m_handle = 0;
        if (m_startedOn)
            m_startedOn->transactionEnded(this);
        m_startedOn = nullptr;
    }
}

void TIBTransaction::closeCursors()
{
    // Closing a cursor removes it from the list.
    while (!m_cursors.isEmpty())
        m_cursors.constLast()->transactionEnding();
}

void TIBTransaction::cursorOpened(TIBSQL *statement)
{
    // The check keeps each cursor in the list only once, so the single removeAll on close is
    // enough.
    if (!m_cursors.contains(statement))
        m_cursors.append(statement);
}

void TIBTransaction::cursorClosed(TIBSQL *statement)
{
    m_cursors.removeAll(statement);
}
