#pragma once

#include "dbthread.h"

#include "dbclient/ibservicesecurity.h"

// One request on the server's user accounts: add, delete, modify or find.
// The base fields carry the administrator's login; the account's own fields
// are below.
//
// Account names are case-sensitive on the server (a name created quoted
// through SQL keeps its small letters), while the services interface
// upper-cases every name it is given. So a lookup matches the name exactly
// against the server's whole list, and a deletion or a modification of a
// name with small letters goes through SQL user management with the name
// quoted, on a connection to DatabaseName (a connection text); without one
// it is refused. An addition goes through the services interface, which
// creates the name the way the server stores an unquoted name.
class TSecurityDBThread : public TDBThread
{
    Q_OBJECT

public:
    enum TAccountAction : quint8 {
        ActionAdd = 0,
        ActionDelete = 1,
        ActionModify = 2,
        ActionFind = 3,
        ActionNone = 4,
    };

    explicit TSecurityDBThread(QObject *parent = nullptr);
    ~TSecurityDBThread() override;

    TIBSecurityService *Service() const { return m_service; }

    QString AccountName;
    QString AccountPassword;
    QString FirstName;
    QString MiddleName;
    QString LastName;
    int GroupID = 0;
    int UserID = 0;
    TAccountAction Action = ActionNone;

    // Copies the names and numbers of `user` in (null changes nothing) and
    // back out.
    void SetUserInfo(const TUserInfo *user);
    void GetUserInfo(TUserInfo *user) const;
    // The account's password, in the stored text form or plain. Hides the
    // base's SetPassword, which takes the administrator's. Throws
    // EConvertError like it.
    void SetPassword(const QString &password);

    // Whether the services interface reaches the account `name` itself and
    // no other: true unless upper-casing would change the name.
    static bool ServiceAddresses(const QString &name);
    // The account a name typed without quotes stands for: the server stores
    // such a name with its Latin letters in upper case.
    static QString UnquotedName(const QString &typed);

protected:
    void Execute() override;

private:
    void DoAddUser();
    void DoDeleteUser();
    void DoModifyUser();
    void DoFindUser();
    // Deletion and modification through SQL, for names that the services
    // interface would upper-case.
    void RunSqlAccountOperation();
    void FillService();
    // Everything of the account but its name.
    void ClearAccountDetails();

    TIBSecurityService *m_service;
};
