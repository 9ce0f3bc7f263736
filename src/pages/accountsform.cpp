#include "accountsform.h"

#include "pagelook.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "config/password.h"
#include "db/dbdata.h"
#include "db/failurereason.h"
#include "db/securitythread.h"
#include "db/waitcursor.h"
#include "dbclient/ibservicesecurity.h"
#include "dbclient/userinfo.h"
#include "platform/messagebox.h"
#include "settings/accountseditorform.h"
#include "settings/actionlist.h"

#include <QAction>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

// The server administrator: never deleted or added by the page, and only
// changed after an extra question.
const QString administrator = u"SYSDBA"_s;

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

TDBInfo *currentDBInfo()
{
    return ConfigData ? ConfigData->GetDBInfo(ConfigData->ActiveDB) : nullptr;
}

QAction *makeAction(const QString &name, const QString &caption, const QString &hint,
                    QWidget *parent)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(name);
    action->setToolTip(hint);
    return action;
}

// An account password handed to a driver, which takes a leading "#" as the
// mark of the stored form: in that form a typed "#..." stays what was typed.
QString driverPassword(const QString &plain)
{
    return ScramblePassword(plain);
}

} // namespace

TAccountsForm::TAccountsForm(QWidget *parent)
    : TCustomHMessageForm(parent)
    , pnlDock(new QWidget(this))
    , btnAdd(new QPushButton(this))
    , btnRefresh(new QPushButton(this))
    , btnCancel(new QPushButton(this))
    , btnApply(new QPushButton(this))
    , actCancel(
          makeAction(u"actCancel"_s, u"Отменить"_s, u"Отменить все внесенные изменения"_s, this))
    , actApply(makeAction(u"actApply"_s, QString(), u"Сохранить изменения на сервере базы данных"_s,
                          this))
    , actAddDefaults(makeAction(u"actAddDefaults"_s, u"Добавить стандартные"_s,
                                u"Добавить ранее сконфигурированные учетные записи"_s, this))
    , actRefresh(makeAction(u"actRefresh"_s, u"Обновить"_s,
                            u"Обновить список учетных записей с сервера базы данных"_s, this))
{
    setObjectName(u"AccountsForm"_s);
    pnlDock->setObjectName(u"pnlDock"_s);
    btnAdd->setObjectName(u"btnAdd"_s);
    btnRefresh->setObjectName(u"btnRefresh"_s);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnApply->setObjectName(u"btnApply"_s);
    resize(484, 235);

    auto *dockLayout = new QVBoxLayout(pnlDock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    LayOutPageFlush(pnlDock,
                    PageLook::buttonRow({btnAdd}, {btnRefresh, btnCancel, btnApply}));

    addActions({actCancel, actApply, actAddDefaults, actRefresh});
    BindButton(btnAdd, actAddDefaults);
    BindButton(btnRefresh, actRefresh);
    BindButton(btnCancel, actCancel);
    BindButton(btnApply, actApply);
    connect(actCancel, &QAction::triggered, this, &TAccountsForm::RefreshAccounts);
    connect(actRefresh, &QAction::triggered, this, &TAccountsForm::RefreshAccounts);
    connect(actApply, &QAction::triggered, this, &TAccountsForm::actApplyExecute);
    connect(actAddDefaults, &QAction::triggered, this, &TAccountsForm::catAddExecute);

    FormCreate();
    setFocusProxy(btnApply);
}

TAccountsForm::~TAccountsForm()
{
    for (QAction *action : {actCancel, actApply, actAddDefaults, actRefresh})
        action->disconnect(this);
    FormDestroy();
}

void TAccountsForm::FormCreate()
{
    FEditor = new TAccountsEditorForm(pnlDock);
    pnlDock->layout()->addWidget(FEditor);
    FEditor->show();
    FEditor->OnAccountDeleting = [this](QObject *sender, QString &name, bool &allow) {
        AccountDeleting(sender, name, allow);
    };
    FEditor->OnAccountEditing = [this](QObject *sender, QString &name, bool &allow) {
        AccountEditing(sender, name, allow);
    };
    FEditor->OnAccountAddition = [this](QObject *sender, QString &name, bool &allow) {
        AccountAddition(sender, name, allow);
    };
    FEditor->OnEditStateChange = [this](QObject *sender, quint8 state) {
        EditorStateChange(sender, state);
    };
    FEditor->setWindowTitle(u"Редактор учетных записей пользователей"_s);
    // Accounts read from the server come without passwords: empty fields.
    FEditor->FHidePasswordMark = true;
    FEditorActions = FEditor->aclAccountsEditor->Actions();
}

void TAccountsForm::FormDestroy()
{
    if (!FEditor)
        return;
    delete FEditor;
    FEditor = nullptr;
    FEditorActions.clear();
}

void TAccountsForm::SetOKCaption(const QString &caption)
{
    actApply->setText(caption); // the button follows its action
    btnApply->setText(caption);
}

QString TAccountsForm::GetOKCaption() const
{
    return btnApply->text();
}

void TAccountsForm::HideOKOnRunChanged(bool value)
{
    if (!value)
        btnApply->setVisible(true);
}

void TAccountsForm::RefreshAccounts()
{
    const TDBInfo *info = currentDBInfo();
    if (!FEditor || !DBData || !info)
        return;
    FEditor->ClearAccounts();
    // The deletions were made in the list just dropped: none of them may
    // reach the server any more, whether the list comes back or not.
    FDeletedNames.clear();
    FServerNames.clear();
    QString password;
    try {
        password = info->GetPassword();
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
        Platform::messageBox(WithReason(Msg(91), u"Пароль в файле настроек поврежден: "_s +
                                                     FailureReason(e)),
                             Platform::applicationTitle(), Platform::MbIconError);
        return;
    }
    if (!DBData->GetUsers(info->Server, info->Protocol, password))
        return;
    for (const TUserInfo &user : DBData->IBSecurity->UserInfos()) {
        FEditor->AddAccountName(user.UserName);
        FServerNames.append(user.UserName);
    }
    FDeletedNames.clear();
    actCancel->setEnabled(false);
    actApply->setEnabled(false);
    UpdateAddDefaults();
}

void TAccountsForm::AccountDeleting(QObject *, QString &name, bool &allow)
{
    if (name == administrator) {
        allow = false;
        Platform::beep();
        return;
    }
    FDeletedNames.append(name);
    actApply->setEnabled(true);
}

void TAccountsForm::AccountEditing(QObject *, QString &name, bool &allow)
{
    // `name` is the name before the change, so renaming the administrator
    // asks too.
    if (name == administrator &&
        Platform::messageBox(Msg(89), Platform::applicationTitle(),
                             Platform::MbYesNo | Platform::MbIconWarning) != Platform::IdYes) {
        allow = false;
        Platform::beep();
        return;
    }
    actApply->setEnabled(true);
}

void TAccountsForm::AccountAddition(QObject *, QString &name, bool &allow)
{
    if (name == administrator) {
        allow = false;
        Platform::beep();
        return;
    }
    actApply->setEnabled(true);
}

void TAccountsForm::EditorStateChange(QObject *, quint8 state)
{
    // Locked while the user types into the editor.
    m_editorIdle = state == 0;
    for (QAction *action : {actCancel, actApply, actRefresh})
        action->setEnabled(m_editorIdle);
    UpdateAddDefaults();
}

void TAccountsForm::UpdateAddDefaults()
{
    actAddDefaults->setEnabled(m_editorIdle && ConfigData && !ConfigData->Accounts.isEmpty());
}

bool TAccountsForm::SameAccount(const QString &entry, const QString &serverName)
{
    // The entry's name as listed, or as typed without quotes, which the
    // server stores with its Latin letters in upper case.
    return entry == serverName || TSecurityDBThread::UnquotedName(entry) == serverName;
}

TUserInfo TAccountsForm::Record(const QString &name)
{
    TUserInfo user;
    user.UserName = name;
    return user;
}

bool TAccountsForm::FindUser(TUserInfo &user) const
{
    const TDBInfo *info = currentDBInfo();
    return info && DBData && DBData->FindUser(info->Server, info->Protocol, info->Password, &user);
}

bool TAccountsForm::KnownPassword(const QString &name, QString *password) const
{
    *password = FEditor->GetAccountPassword(name);
    return !password->isEmpty() && *password != FEditor->FPasswordMark;
}

int TAccountsForm::DeleteAccounts(const QStringList *names)
{
    const TDBInfo *info = currentDBInfo();
    if (!names || !info || !DBData)
        return 0;
    int deleted = 0;
    for (const QString &name : *names) {
        if (name == administrator)
            continue;
        TUserInfo user = Record(name);
        if (FindUser(user) && DBData->DeleteUser(info->Server, info->Protocol, info->Password,
                                                 &user, info->GetDatabaseName()))
            ++deleted;
    }
    return deleted;
}

int TAccountsForm::AddAccounts()
{
    int added = 0;
    if (!FEditor)
        return added;
    try {
        for (int i = 0; i < FEditor->AccountCount(); ++i) {
            const QString name = FEditor->GetAccountName(i);
            const TDBInfo *info = currentDBInfo();
            if (name == administrator || !info || !DBData)
                continue;
            TUserInfo user = Record(name);
            if (FindUser(user))
                continue; // on the server already
            // A server account changed in the editor (renamed, or spelt in
            // other letter case) is left to the modification step, also when
            // another administrator has dropped it since: it is no new
            // account. An entry renamed before it ever reached the server,
            // or a renamed administrator (who is never moved), is added here.
            QStringList history;
            FEditor->GetAccountHistory(name, &history);
            if (!history.isEmpty() && history.first() != administrator) {
                if (FServerNames.contains(history.first()))
                    continue;
                TUserInfo earlier = Record(history.first());
                if (FindUser(earlier))
                    continue;
            }
            QString password;
            if (!KnownPassword(name, &password))
                continue; // listed from the server; its password is not known here
            user = Record(name);
            if (DBData->AddUser(info->Server, info->Protocol, info->Password, &user,
                                driverPassword(password)))
                ++added;
        }
    } catch (const std::bad_alloc &) {
        logLine(Msg(102));
    }
    return added;
}

int TAccountsForm::ModifyAccounts()
{
    int modified = 0;
    if (!FEditor)
        return modified;
    for (int i = 0; i < FEditor->AccountCount(); ++i) {
        const QString name = FEditor->GetAccountName(i);
        QStringList history;
        FEditor->GetAccountHistory(name, &history);
        const TDBInfo *info = currentDBInfo();
        if (history.isEmpty() || !info || !DBData)
            continue;
        QString password;
        if (!KnownPassword(name, &password))
            continue;
        // The name the account has on the server.
        TUserInfo user = Record(history.first());
        if (!FindUser(user)) {
            // Listed, then dropped by someone else: the change goes nowhere,
            // and the account is not brought back.
            if (DBData->AccountNotFound() && FServerNames.contains(history.first()))
                Platform::messageBox(
                    u"Учетной записи \"%1\" на сервере больше нет: ее удалили после того, "
                    "как список был прочитан. Изменение не внесено."_s.arg(history.first()),
                    Platform::applicationTitle(), Platform::MbIconWarning);
            continue;
        }
        if (!SameAccount(name, user.UserName)) {
            if (user.UserName == administrator)
                continue;
            // The new account first, with the old one's other fields, and the
            // old one goes only once the new one exists: a refused addition
            // (the name is taken) loses nothing.
            TUserInfo renamed = user;
            renamed.UserName = name;
            if (!DBData->AddUser(info->Server, info->Protocol, info->Password, &renamed,
                                 driverPassword(password)))
                continue;
            ++modified;
            DBData->DeleteUser(info->Server, info->Protocol, info->Password, &user,
                               info->GetDatabaseName());
            continue;
        }
        if (!DBData->ModifyUser(info->Server, info->Protocol, info->Password, &user,
                                driverPassword(password), info->GetDatabaseName()))
            continue;
        // The program goes on connecting with the administrator's new
        // password, through every description of this server.
        if (user.UserName == administrator) {
            if (TDBInfo *current = currentDBInfo())
                ConfigData->PassOnAdministratorPassword(*current, password);
            // At once: after a crash the descriptions would keep a password
            // the server no longer takes.
            if (ConfigData && ConfigData->SaveOnExit)
                ConfigData->SaveSettings();
        }
        ++modified;
    }
    return modified;
}

void TAccountsForm::actApplyExecute()
{
    Q_EMIT ApplyRunning(true);
    int added = 0;
    int modified = 0;
    int deleted = 0;
    {
        // The drivers wait for their workers on the event queue: the page
        // takes no second click meanwhile.
        setEnabled(false);
        TWaitCursor wait;
        wait.SetHourGlassCursor();
        deleted = DeleteAccounts(&FDeletedNames);
        added = AddAccounts();
        modified = ModifyAccounts();
        wait.RestoreScreenCursor();
        setEnabled(true);
    }
    try {
        DoOK();
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
    }
    actCancel->setEnabled(false);
    if (FEditor)
        FEditor->ResetChanges();
    FDeletedNames.clear();
    Platform::messageBox(FormatMsg(103, added, modified, deleted), Platform::applicationTitle(),
                         Platform::MbIconInformation);
    RefreshAccounts();
    Q_EMIT ApplyRunning(false);
}

void TAccountsForm::catAddExecute()
{
    if (!FEditor || !ConfigData)
        return;
    for (qsizetype i = 0; i < ConfigData->Accounts.count(); ++i) {
        const QString name = ConfigData->Accounts.nameAt(i);
        QString password;
        try {
            password = ConfigData->GetAccountPassword(name);
        } catch (const std::exception &e) {
            logLine(QString::fromUtf8(e.what()));
            continue;
        }
        // A configured name is typed without quotes: it means the account
        // the server makes of it, never one that differs in letter case.
        const QString account = TSecurityDBThread::UnquotedName(name);
        bool listed = false;
        for (int entry = 0; entry < FEditor->AccountCount() && !listed; ++entry)
            listed = FEditor->GetAccountName(entry) == account;
        if (listed)
            FEditor->ReplaceAccount(account, account, password);
        else
            FEditor->AddAccountEntry(account, password);
    }
    actCancel->setEnabled(true);
    actApply->setEnabled(true);
}
