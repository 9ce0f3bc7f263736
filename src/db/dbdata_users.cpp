// The server's user accounts: one request per worker behind the wait
// window, and the whole list read through the module's security service.

#include "dbdata.h"

#include "failurereason.h"
#include "pauseform.h"
#include "securitythread.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "platform/messagebox.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Delay handed to the wait window for every account request; a sweep gives its pause window the
// same value.
constexpr int accountDelay = 1500;

} // namespace

// Adds the account described by user with the given password. It returns false when user is null,
// when the passwords are not taken, or when the worker does not end with a positive result.
bool TDBData::AddUser(const QString &server, const QString &protocol, const QString &adminPassword,
                      TUserInfo *user, const QString &password)
{
    return RunAccount(AccountKind::Add, server, protocol, adminPassword, user, password);
}

bool TDBData::DeleteUser(const QString &server, const QString &protocol,
                         const QString &adminPassword, TUserInfo *user, const QString &database)
{
    // Deleting sends no account password. The database name is passed on for names that the
    // services interface would otherwise upper-case.
    return RunAccount(AccountKind::Delete, server, protocol, adminPassword, user, QString(),
                      database);
}

bool TDBData::ModifyUser(const QString &server, const QString &protocol,
                         const QString &adminPassword, TUserInfo *user, const QString &password,
                         const QString &database)
{
    return RunAccount(AccountKind::Modify, server, protocol, adminPassword, user, password,
                      database);
}

bool TDBData::FindUser(const QString &server, const QString &protocol, const QString &adminPassword,
                       TUserInfo *user)
{
    // On success the worker's findings are copied back into user.
    return RunAccount(AccountKind::Find, server, protocol, adminPassword, user, QString());
}

bool TDBData::RunAccount(AccountKind kind, const QString &server, const QString &protocol,
                         const QString &adminPassword, TUserInfo *user, const QString &password,
                         const QString &database)
{
    // A null user stops here, before any password is taken or any window is shown.
    if (!user)
        return false;
    struct Row
    {
        TSecurityDBThread::TAccountAction action;
        int waitText;
        int failureText;
    };
    // Find breaks out of the switch to the final return, so every kind gets a row. The numbers are
    // catalogue entries for the wait and failure texts, both formatted with the user name.
    const Row row = [kind]() -> Row {
        switch (kind) {
        case AccountKind::Add:
            return {TSecurityDBThread::ActionAdd, 12, 75};
        case AccountKind::Delete:
            return {TSecurityDBThread::ActionDelete, 13, 94};
        case AccountKind::Modify:
            return {TSecurityDBThread::ActionModify, 15, 95};
        case AccountKind::Find:
            break;
        }
        return {TSecurityDBThread::ActionFind, 16, 77};
    }();
    const QString waitText = FormatMsg(row.waitText, user->UserName);
    const QString failure = FormatMsg(row.failureText, user->UserName);

    TSecurityDBThread worker;
    worker.UserName = u"SYSDBA"_s;
    worker.ServerName = server;
    worker.Protocol = protocol;
    // Only for names that the services interface would upper-case.
    worker.DatabaseName = database;
    worker.CharSet = u"UTF8"_s;
    worker.SetUserInfo(user);
    worker.Action = row.action;
    const bool withPassword = kind == AccountKind::Add || kind == AccountKind::Modify;
    // The qualified call sets the administrator's password on the base thread. The worker's own
    // SetPassword carries the account's new password, which only Add and Modify send.
    if (!TakePasswords(failure, [&] {
            worker.TDBThread::SetPassword(adminPassword);
            if (withPassword)
                worker.SetPassword(password);
        }))
        return false;

    TPauseForm *pause = SharedPauseForm();
    if (!m_quiet)
        pause->ShowPauseNoCancel(waitText, accountDelay);
    const int result = worker.StartAndWait();
    // The window is hidden even in quiet mode, where it was never shown.
    pause->HidePause();
    // The raw result is kept: 1 for done, 0 for interrupted, -1 or -2 for failed.
    m_lastAccountResult = result;

    if (kind == AccountKind::Find && result == 1)
        worker.GetUserInfo(user);
    if (result == -1 || result == -2) {
        LogFailure(failure, worker);
        ShowBox(WithReason(failure, worker.ErrorReason()), Platform::MbIconError);
    } else if (result == 0) {
        // A result of 0 means the request was interrupted. The box uses message 101 with the wait
        // text.
        ShowBox(FormatMsg(101, waitText), Platform::MbIconError);
    }
    return result > 0;
}

bool TDBData::GetUsers(const QString &server, const QString &protocol, const QString &password)
{
    // The shared security service attaches as SYSDBA. If it does not attach, nothing is fetched.
    if (!AttachService(IBSecurity, server, protocol, u"SYSDBA"_s, password))
        return false;
    // On this thread: the accounts page reads the list from the component.
    QString error;
    QString reason;
    try {
        IBSecurity->DisplayUsers();
    } catch (const std::exception &failure) {
        error = ExceptionText(failure);
        reason = FailureReason(failure);
    }
    // The fetched list stays with the component after it detaches.
    IBSecurity->SetActive(false);
    if (!error.isEmpty()) {
        if (LogData)
            LogData->Add(error);
        // The log gets the full exception text, while the box shows message 77 with the failure
        // reason.
        ShowBox(WithReason(Msg(77), reason), Platform::MbIconError);
        return false;
    }
    return true;
}
