#pragma once

#include "ibservice.h"
#include "userinfo.h"

#include <QList>

enum class TSecurityAction { ActionAddUser, ActionDeleteUser, ActionModifyUser };

// The server's user accounts. The fields below describe the account that
// AddUser, ModifyUser and DeleteUser work on; DisplayUser and DisplayUsers
// fill the user-info list. Every operation returns when the server has done
// it, so a refusal raises there.
class TIBSecurityService : public TIBCustomService
{
    Q_OBJECT

public:
    explicit TIBSecurityService(QObject *parent = nullptr);
    ~TIBSecurityService() override;

    const QString &UserName() const { return m_user.UserName; }
    void SetUserName(const QString &name) { m_user.UserName = name; }
    const QString &Password() const { return m_password; }
    void SetPassword(const QString &password) { m_password = password; }
    const QString &FirstName() const { return m_user.FirstName; }
    void SetFirstName(const QString &name) { m_user.FirstName = name; }
    const QString &MiddleName() const { return m_user.MiddleName; }
    void SetMiddleName(const QString &name) { m_user.MiddleName = name; }
    const QString &LastName() const { return m_user.LastName; }
    void SetLastName(const QString &name) { m_user.LastName = name; }
    int UserID() const { return m_user.UserID; }
    void SetUserID(int id) { m_user.UserID = id; }
    int GroupID() const { return m_user.GroupID; }
    void SetGroupID(int id) { m_user.GroupID = id; }
    // The names and numbers at once (the password stays as it is).
    void SetUserInfo(const TUserInfo &user) { m_user = user; }

    // The request that ServiceStart sends.
    TSecurityAction SecurityAction() const { return m_action; }
    void SetSecurityAction(TSecurityAction action) { m_action = action; }

    // Add and modify send the user name, the two numbers, and those of the
    // password and the three names that are not empty (a modify keeps the
    // server's values of the texts it leaves out). Refused before anything is
    // sent: an add whose user name is empty or holds a blank, a modify or
    // delete with an empty user name.
    void AddUser();
    void ModifyUser();
    void DeleteUser();
    // The accounts named `userName` (one at most), or every account when it is
    // empty, into the user-info list.
    void DisplayUser(const QString &userName);
    void DisplayUsers();

    qsizetype UserInfoCount() const { return m_users.size(); }
    const TUserInfo &UserInfo(qsizetype index) const { return m_users.at(index); }
    const QList<TUserInfo> &UserInfos() const { return m_users; }

    // The request of SecurityAction; throws EIBError for the refusals above.
    QByteArray StartRequest() const override;

private:
    void Run(TSecurityAction action);
    void FetchUsers();

    TUserInfo m_user;
    QString m_password;
    TSecurityAction m_action = TSecurityAction::ActionAddUser;
    QList<TUserInfo> m_users;
};
