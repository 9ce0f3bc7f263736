#pragma once

#include <ibase.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class TIBDatabase;
class TIBSQL;

// A transaction on one database (DefaultDatabase). Params are the lines of
// the transaction parameter block ("read", "write", "read_committed",
// "rec_version", "nowait", "concurrency", "wait", ...); no lines means the
// server's default transaction.
//
// Commit and Rollback close the cursors opened in the transaction (a data
// set on it becomes inactive); the retaining variants keep them open.
class TIBTransaction : public QObject
{
    Q_OBJECT

public:
    enum class EndAction { Commit, Rollback };

    explicit TIBTransaction(QObject *parent = nullptr);
    // Ends an active transaction with DefaultAction; never throws.
    ~TIBTransaction() override;

    TIBDatabase *DefaultDatabase() const;
    // The database also takes this transaction as its DefaultTransaction
    // when it has none. Throws EIBError while the transaction is active.
    void SetDefaultDatabase(TIBDatabase *database);

    QStringList &Params() { return m_params; }
    const QStringList &Params() const { return m_params; }
    void SetParams(const QStringList &params) { m_params = params; }

    // How an active transaction ends when its database closes or the
    // component is destroyed: Commit by default.
    EndAction DefaultAction() const { return m_defaultAction; }
    void SetDefaultAction(EndAction action) { m_defaultAction = action; }

    bool InTransaction() const { return m_handle != 0; }
    // Throws EIBError when already active, without a connected database or
    // for an unknown parameter line; EIBInterBaseError for the server's refusal.
    void StartTransaction();
    // Each throws EIBError when no transaction is active.
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();

    // Starts the transaction when it is not active (statements and scripts
    // given an inactive transaction start it themselves).
    void EnsureStarted();

    isc_tr_handle *Handle() { return &m_handle; }

private:
    friend class TIBDatabase;
    friend class TIBSQL;

    void CheckActive() const;
    void end(EndAction action, bool retaining);
    void endQuietly();
    void closeCursors();
    void cursorOpened(TIBSQL *statement);
    void cursorClosed(TIBSQL *statement);

    QPointer<TIBDatabase> m_database;
    QStringList m_params;
    EndAction m_defaultAction = EndAction::Commit;
    isc_tr_handle m_handle = 0;
    // The database the handle was started on (it may no longer be the
    // default one when the property changes later).
    QPointer<TIBDatabase> m_startedOn;
    QList<TIBSQL *> m_cursors;
};
