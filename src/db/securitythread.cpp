#include "securitythread.h"

TSecurityDBThread::TSecurityDBThread(QObject *parent)
    : TDBThread(parent)
    , m_service(new TIBSecurityService)
{
    m_service->SetLoginPrompt(false);
}

TSecurityDBThread::~TSecurityDBThread()
{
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

void TSecurityDBThread::Execute()
{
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
    ClearAccountDetails();
    // An empty name would ask for every account and find the first one.
    if (AccountName.isEmpty()) {
        SetReturnValue(-3);
        return;
    }
    m_service->DisplayUser(AccountName);
    if (m_service->UserInfoCount() == 0) {
        SetReturnValue(-3);
        return;
    }
    const TUserInfo &found = m_service->UserInfo(0);
    FirstName = found.FirstName;
    MiddleName = found.MiddleName;
    LastName = found.LastName;
    GroupID = found.GroupID;
    UserID = found.UserID;
}
