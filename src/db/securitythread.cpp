/*
 * Carries out user account requests for a server on the worker thread. The caller fills the
 * account fields and Action, and Execute performs add, delete, modify or find, leaving any results
 * in the same fields. Delete and modify of a name that upper-casing would change go through DROP
 * USER or ALTER USER on a connection to DatabaseName. Every other request goes through the owned
 * security service. A find that matches nothing sets return value -3, and a failure of the SQL
 * path is reported with Fail(-2).
 */
#include "securitythread.h"

#include "sqlnames.h"

#include "dbclient/ibdatabase.h"
#include "dbclient/iberror.h"
#include "dbclient/ibquery.h"
#include "dbclient/ibtransaction.h"

using namespace Qt::Literals::StringLiterals;

TSecurityDBThread::TSecurityDBThread(QObject *parent)
    : TDBThread(parent)
    , m_service(new TIBSecurityService)
{
    // Prompting is off, so the service never stops to ask for credentials; they come only from the
    // fields.
    m_service->SetLoginPrompt(false);
}

TSecurityDBThread::~TSecurityDBThread()
{
    // The thread is stopped before the service it may be using is deleted.
    StopAndWait();
    delete m_service;
}

void TSecurityDBThread::SetUserInfo(const TUserInfo *user)
{
    if (!user)
        return;
    AccountName = user->UserName;
    FirstName = user->FirstName;
    MiddleName = user->MiddleName;
    LastName = user->LastName;
    GroupID = user->GroupID;
    UserID = user->UserID;
}

void TSecurityDBThread::GetUserInfo(TUserInfo *user) const
{
    if (!user)
        return;
    user->UserName = AccountName;
    user->FirstName = FirstName;
    user->MiddleName = MiddleName;
    user->LastName = LastName;
    user->GroupID = GroupID;
    user->UserID = UserID;
}

void TSecurityDBThread::SetPassword(const QString &password)
{
    AccountPassword = DecodePassword(password);
}

bool TSecurityDBThread::ServiceAddresses(const QString &name)
{
    // True only when upper-casing changes nothing: "SYSDBA" gives true, while "sysdba" or "Ann"
    // gives false.
    return name == name.toUpper();
}

// Only ASCII a to z are raised, so "ivan_ov" becomes "IVAN_OV" and letters outside that range stay
// as typed.
QString TSecurityDBThread::UnquotedName(const QString &typed)
{
    QString name = typed;
    for (QChar &c : name) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return name;
}

void TSecurityDBThread::Execute()
{
    // Add and find always use the service; only delete and modify of such names need SQL.
    if ((Action == ActionDelete || Action == ActionModify) && !ServiceAddresses(AccountName)) {
        RunSqlAccountOperation();
        return;
    }
    // The lambda picks the request from Action, and ActionNone does nothing.
    RunServiceOperation(m_service, [this] {
        switch (Action) {
        case ActionAdd:
            DoAddUser();
            break;
        case ActionDelete:
            DoDeleteUser();
            break;
        case ActionModify:
            DoModifyUser();
            break;
        case ActionFind:
            DoFindUser();
            break;
        case ActionNone:
            break;
        }
    });
}

void TSecurityDBThread::FillService()
{
    m_service->SetUserName(AccountName);
    m_service->SetPassword(AccountPassword);
    m_service->SetFirstName(FirstName);
    m_service->SetMiddleName(MiddleName);
    m_service->SetLastName(LastName);
    m_service->SetGroupID(GroupID);
    m_service->SetUserID(UserID);
}

void TSecurityDBThread::ClearAccountDetails()
{
    AccountPassword.clear();
    FirstName.clear();
    MiddleName.clear();
    LastName.clear();
    GroupID = 0;
    UserID = 0;
}

void TSecurityDBThread::DoAddUser()
{
    FillService();
    m_service->AddUser();
}

void TSecurityDBThread::DoDeleteUser()
{
    m_service->SetUserName(AccountName);
    m_service->DeleteUser();
    // The name is cleared after deletion, so GetUserInfo afterwards hands back an empty account.
    AccountName.clear();
    ClearAccountDetails();
}

void TSecurityDBThread::DoModifyUser()
{
    // Empty texts are left out of the request, so the server keeps them;
    // an empty password leaves the old one.
    FillService();
    m_service->ModifyUser();
}

void TSecurityDBThread::DoFindUser()
{
    // Cleared first, so a failed search leaves no details from an earlier account.
    ClearAccountDetails();
    if (AccountName.isEmpty()) {
        SetReturnValue(-3);
        return;
    }
    // The whole list, matched exactly: asked for one name, the service
    // would upper-case it and answer with another account.
    m_service->DisplayUsers();
    for (const TUserInfo &found : m_service->UserInfos()) {
        // The comparison is exact and case-sensitive, so "Ann" does not match "ANN".
        if (found.UserName != AccountName)
            continue;
        FirstName = found.FirstName;
        MiddleName = found.MiddleName;
        LastName = found.LastName;
        GroupID = found.GroupID;
        UserID = found.UserID;
        return;
    }
    SetReturnValue(-3);
}

void TSecurityDBThread::RunSqlAccountOperation()
{
    // Stack objects, so they go on every way out, including the early return and the throw.
    TIBDatabase database;
    TIBTransaction transaction;
    TIBQuery query;
    try {
        if (DatabaseName.isEmpty())
            throw EIBError(u"Учетная запись \"%1\" со строчными буквами в имени доступна только "
                           "через SQL, а база данных этого сервера не указана"_s.arg(AccountName));
        QString sql;
        if (Action == ActionDelete) {
            sql = u"DROP USER "_s + SqlNames::quoteIdentifier(AccountName, 3);
        } else {
            sql = u"ALTER USER "_s + SqlNames::quoteIdentifier(AccountName, 3);
            const QList<std::pair<QString, QString>> texts = {{u" PASSWORD "_s, AccountPassword},
                                                              {u" FIRSTNAME "_s, FirstName},
                                                              {u" MIDDLENAME "_s, MiddleName},
                                                              {u" LASTNAME "_s, LastName}};
            bool any = false;
            for (const auto &[clause, value] : texts) {
                if (value.isEmpty())
                    continue; // left out: the server keeps it, as with the service
                sql += clause + SqlNames::stringLiteral(value);
                any = true;
            }
            // With nothing to change, no connection is opened and no error is reported.
            if (!any)
                return;
        }
        query.SetDatabase(&database);
        transaction.SetDefaultDatabase(&database);
        transaction.SetParams(WritingTransactionParams());
        query.SetTransaction(&transaction);
        database.SetDatabaseName(DatabaseName);
        database.SetParams(ConnectionParams());
        // Dialect 3 is requested before Open; the check below reads the dialect the connection
        // actually has.
        database.SetSQLDialect(3);
        database.Open();
        // Only dialect 3 reads a double-quoted name as a name.
        if (database.SQLDialect() < 3)
            throw EIBError(u"Учетная запись \"%1\" доступна только через базу данных "
                           "3-го диалекта"_s.arg(AccountName));
        transaction.StartTransaction();
        query.SetSQL(sql);
        query.Prepare();
        query.ExecSQL();
        query.Close();
        transaction.Commit();
        database.Close();
        if (Action == ActionDelete) {
            AccountName.clear();
            ClearAccountDetails();
        }
    } catch (const std::exception &error) {
        // Cleanup runs in its own try, so a second failure cannot replace the original error that
        // Fail reports.
        try {
            query.Close();
            if (transaction.InTransaction())
                transaction.Rollback();
        } catch (const std::exception &) {
            // The connection goes with the components; the server ends the rest.
        }
        database.Close();
        Fail(-2, error);
    }
}
