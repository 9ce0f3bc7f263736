#pragma once

#include "dbthread.h"

#include "dbclient/ibservicesecurity.h"

// One request on the server's user accounts: add, delete, modify or find.
// The base fields carry the administrator's login; the account's own fields
// are below.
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

protected:
    void Execute() override;

private:
    void DoAddUser();
    void DoDeleteUser();
    void DoModifyUser();
    void DoFindUser();
    void FillService();
    // Everything of the account but its name.
    void ClearAccountDetails();

    TIBSecurityService *m_service;
};
