#pragma once

#include "custommessageform.h"

#include <QList>
#include <QStringList>

class QAction;
class QPushButton;
class TAccountsEditorForm;
struct TUserInfo;

// The page that edits the user accounts of the current database's server:
// the account list editor docked inside it, filled with the accounts the
// server reports (without their passwords). The page watches the editor's
// events, keeps the names whose deletion was allowed, protects the server
// administrator "SYSDBA", and applies every change to the server itself when
// the user presses its apply button: deletions, additions, then renames and
// new passwords, each counted.
class TAccountsForm final : public TCustomHMessageForm
{
    Q_OBJECT

public:
    explicit TAccountsForm(QWidget *parent = nullptr);
    ~TAccountsForm() override;
    TAccountsForm(const TAccountsForm &) = delete;
    TAccountsForm &operator=(const TAccountsForm &) = delete;

    void SetOKCaption(const QString &caption) override;
    QString GetOKCaption() const override;

    // Reads the server's accounts into the editor. A list that cannot be read
    // leaves the editor empty (the driver has said why) and the rest as it was.
    void RefreshAccounts();

    // The three steps of an apply; each returns how many accounts it changed
    // on the server. Failures are reported by the drivers; the step goes on
    // with the next account.
    int DeleteAccounts(const QStringList *names);
    int AddAccounts();
    int ModifyAccounts();

    // "Добавить стандартные" is usable while the editor is idle and the
    // configuration has predefined accounts; run when either changes.
    void UpdateAddDefaults();

    TAccountsEditorForm *Editor() const { return FEditor; }
    // The editor's actions, which the main window offers its keys to.
    const QList<QAction *> &EditorActions() const { return FEditorActions; }
    // Names whose deletion was allowed since the last refresh or apply.
    const QStringList &DeletedNames() const { return FDeletedNames; }

    // The page's own controls and actions; each one's objectName is its member name.
    QWidget *const pnlDock; // holds the editor
    QPushButton *const btnAdd;
    QPushButton *const btnRefresh;
    QPushButton *const btnCancel;
    QPushButton *const btnApply;
    QAction *const actCancel;
    QAction *const actApply; // its caption is the page's OK caption
    QAction *const actAddDefaults;
    QAction *const actRefresh;

Q_SIGNALS:
    // An apply starts (true) and ends (false): the server is being written,
    // and nothing else may start meanwhile.
    void ApplyRunning(bool running);

protected:
    void HideOKOnRunChanged(bool value) override;

private:
    void FormCreate();
    void FormDestroy();
    void AccountDeleting(QObject *sender, QString &name, bool &allow);
    void AccountEditing(QObject *sender, QString &name, bool &allow);
    void AccountAddition(QObject *sender, QString &name, bool &allow);
    void EditorStateChange(QObject *sender, quint8 state);
    void actApplyExecute();
    void catAddExecute();

    // A record of `name` with every other field cleared, as the drivers
    // expect it before a lookup.
    static TUserInfo Record(const QString &name);
    // Whether the editor's name `entry` stands for the server's account
    // `serverName`. Names are exact on the server; only a name typed in
    // small letters means the account the server made of it.
    static bool SameAccount(const QString &entry, const QString &serverName);
    // Looks the account up on the current database's server; fills `user`.
    bool FindUser(TUserInfo &user) const;
    // The editor's password of `name`, unless it is the mark of a password
    // the editor does not have.
    bool KnownPassword(const QString &name, QString *password) const;

    bool m_editorIdle = true;
    QStringList FDeletedNames;
    // The accounts the server listed at the last refresh: an entry changed
    // from one of these is a change of that account, never a new one.
    QStringList FServerNames;
    QList<QAction *> FEditorActions;
    TAccountsEditorForm *FEditor = nullptr;
};
