#pragma once

#include "dbthread.h"

class TIBDatabase;
class TIBTransaction;

// Creates the database DatabaseName (a connection text) and fills it by
// running its creation script. A script that fails drops the half-built
// database again, so a creation either completes or leaves nothing behind.
//
// Results: 1 created and filled; -1 the database could not be created;
// -2 the script could not be loaded or run (the database is dropped); 0
// termination requested before the script ran.
class TCreateDBThread : public TDBThread
{
    Q_OBJECT

public:
    explicit TCreateDBThread(QObject *parent = nullptr);
    // Commits a transaction still open and disconnects.
    ~TCreateDBThread() override;

    // The text of the script, read by the driver before anything was
    // dropped; ScriptFile still gives the folder that relative names inside
    // the script are taken from.
    QString ScriptText;

    // Whether a connection to DatabaseName can be made; always disconnected
    // afterwards. False for a server error; a server that cannot be reached
    // and other errors (a missing client library) are thrown: creating the
    // database would wait on such a server without a time limit.
    bool DatabaseExists();
    // Connects the worker's database and leaves it connected. False for a
    // server error, with the reason in ErrorText.
    bool Connect();
    // Connects to DatabaseName and drops it; errors are swallowed.
    void DropDatabase();

    TIBDatabase *Database() const { return m_database; }

protected:
    void Execute() override;

private:
    void CreateEmptyDatabase();
    void RunScript();
    void SetConnectionParams();

    TIBDatabase *m_database;
    TIBTransaction *m_transaction;
};
