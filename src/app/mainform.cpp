// Start-up of both modes, the end of the program, and the two dialogs the
// window opens itself (configuration and about box).
#include "mainform.h"

#include "aboutform.h"
#include "commandlinedata.h"
#include "pages/accountsform.h"
#include "pages/generatorssetform.h"
#include "pages/messageform.h"
#include "pages/tablesselectform.h"
#include "sqlwindow/execsqlform.h"

#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "platform/messagebox.h"
#include "platform/programfile.h"
#include "platform/signalwatch.h"
#include "settings/configform.h"
#include "settings/shortcuthook.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <exception>
#include <new>
#include <optional>

using namespace Qt::Literals::StringLiterals;

TMainForm *MainForm = nullptr;

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent)
    , m_arguments(arguments)
{
    setObjectName(u"MainForm"_s);
    if (!MainForm)
        MainForm = this;
    setWindowTitle(Platform::applicationTitle());
    // A fixed single border: system menu and minimise box, no maximising.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    CreateImageLists();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    setFixedSize(700, 460);
    // The actions' shortcuts work wherever the focus is in the window, but a
    // text field keeps the keys with which it edits its text.
    new TEditingKeysFirst(this);
}

TMainForm::~TMainForm()
{
    // What start-up created goes in the reverse order: the pages, the command
    // line, the configuration (which saves its file on the way out), the
    // database module and the log, so that each can still log while it goes.
    for (auto it = Pages.rbegin(); it != Pages.rend(); ++it)
        delete *it;
    Pages.fill(nullptr);
    delete ConfigForm;
    const auto deleteOwned = [this](QObject *object) {
        if (object && object->parent() == this)
            delete object;
    };
    deleteOwned(CommandLineData);
    deleteOwned(ConfigData);
    deleteOwned(DBData);
    deleteOwned(LogData);
    StatusMap.clear();
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::FormCreate()
{
    try {
        auto *log = new TLogData(this);
        log->setObjectName(u"LogData"_s);
        // Beside the program, whatever its folder is named; never in the
        // current folder instead.
        if (const QString program = ProgramFile::path(); !program.isEmpty())
            log->SetFileName(program + u".except"_s);
        // The forced end on a signal writes its lines without the log object.
        SignalWatch::setLogWriter(log->Writer());
        auto *db = new TDBData(this);
        db->setObjectName(u"DBData"_s);
        auto *config = new TConfigData(this); // reads the settings file
        config->setObjectName(u"ConfigData"_s);
        const auto *commandLine = new TCommandLineData(m_arguments, this);

        if (!commandLine->Empty()) {
            RunCommandLine();
            return;
        }
        if (StartWindow())
            m_showMainForm = true;
    } catch (const std::bad_alloc &) {
        ReportStartupFailure(Msg(102), Msg(102));
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        ReportStartupFailure(text, text);
    } catch (...) {
        ReportStartupFailure(u"Запуск прерван неизвестной ошибкой"_s, Msg(102));
    }
}

// Unattended: no boxes from the flows, the settings file stays as it is, and
// the program ends without a window whatever the options did.
void TMainForm::RunCommandLine()
{
    m_commandLineMode = true;
    DBData->SetQuiet(true);
    ConfigData->Silent = true;
    ConfigData->SaveOnExit = false;
    ExecuteCommandLine();
    Terminate();
}

// The window road up to the point where the window may be shown; false when
// the program is to end instead.
bool TMainForm::StartWindow()
{
    CreatePages();
    if (!ConfigData->Configured) {
        Platform::messageBox(u"Программа НЕ сконфигурирована!"_s, windowTitle(), Platform::MbOk);
        if (ConfigForm->exec() == QDialog::Rejected) {
            Terminate();
            return false;
        }
    }
    FillDatabasesMenu();
    FillClearTableMenu();
    ShowDBInfo(CurrentDBInfo());
    // The status is checked once the window is up (see showEvent): a server
    // that does not answer must not keep the window from showing.
    LoadHelpResources();
    SetUpPages();
    EnableActions(true); // also turns off what has no window yet
    return true;
}

void TMainForm::CreatePages()
{
    ConfigForm = new TConfigForm(this);
    MessageForm = new TMessageForm;
    TablesSelectForm = new TTablesSelectForm;
    GeneratorsSetForm = new TGeneratorsSetForm;
    ExecSQLForm = new TExecSQLForm;
    AccountsForm = new TAccountsForm;
    // Nothing else may start while the page writes to the server.
    connect(AccountsForm, &TAccountsForm::ApplyRunning, this,
            [this](bool running) { EnableActions(!running); });
    // The SQL window holds an idle window only, and gives back only its own
    // hold: its grid may start fetching while an operation runs.
    connect(ExecSQLForm, &TExecSQLForm::RunStateChanged, this, [this](bool running) {
        if (running == m_sqlWindowHolds || (running && !m_idle))
            return;
        m_sqlWindowHolds = running;
        EnableActions(!running);
    });
    // Hidden before they join the dock's layout, so that the layout does not
    // show them.
    for (QWidget *page : std::initializer_list<QWidget *>{
             MessageForm, TablesSelectForm, GeneratorsSetForm, ExecSQLForm, AccountsForm}) {
        if (!page)
            continue;
        page->hide();
        pnlDock->layout()->addWidget(page);
    }
}

void TMainForm::SetUpPages()
{
    Pages = {MessageForm, TablesSelectForm, GeneratorsSetForm, ExecSQLForm, AccountsForm};
    for (QWidget *page : Pages) {
        if (page)
            page->installEventFilter(this); // its show runs ChangeForm
    }
    MessageForm->SetHideOKOnRun(true);
    MessageForm->SetCloseOnOK(true);
    MessageForm->SetOKCaption(u"Выполнить"_s);
    if (TablesSelectForm) {
        TablesSelectForm->SetHideOKOnRun(true);
        TablesSelectForm->SetOKCaption(u"Выполнить"_s);
    }
    if (GeneratorsSetForm)
        GeneratorsSetForm->SetOKCaption(u"Выполнить"_s);
    if (AccountsForm)
        AccountsForm->SetOKCaption(u"Применить"_s);
}

void TMainForm::Terminate()
{
    m_terminated = true;
    m_showMainForm = false;
    // Before the event loop runs there is nothing to end, and an early exit
    // would make the next loop, even a box's, return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TMainForm::ReportStartupFailure(const QString &logText, const QString &boxText)
{
    if (LogData)
        LogData->Add(logText);
    if (!m_commandLineMode)
        Platform::messageBox(boxText, windowTitle(), Platform::MbIconError);
    Terminate();
}

bool TMainForm::FormCloseQuery()
{
    if (!actExit->isEnabled()) {
        // An operation is running: "Да" cancels it, and the window closes
        // once it has unwound. The wait is bounded: the operation does not
        // wait for a server that has stopped answering.
        if (m_commandLineMode || m_endingOnSignal || m_closeConfirmed ||
            MessageBox(Msg(88), Platform::MbYesNo | Platform::MbIconQuestion) != Platform::IdYes)
            return false;
        EndWhenIdle();
        return false;
    }
    if (!m_commandLineMode && !m_endingOnSignal && !m_closeConfirmed &&
        MessageBox(Msg(88), Platform::MbYesNo | Platform::MbIconQuestion) != Platform::IdYes)
        return false;
    // The SQL window's pending changes are applied or discarded only as the
    // user answers.
    return ReleaseSQLWindow();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // Ending the program ends it, whatever windows of it are still open.
    CloseEverything();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // The first status check of the window's life, once it is on screen.
    if (!m_commandLineMode) {
        m_firstCheckDue = true;
        QTimer::singleShot(0, this, [this] {
            m_firstCheckDue = false;
            if (!m_endingOnSignal)
                CheckDBStatus(CurrentDBInfo());
        });
    }
}

// Pages announce their showing here, and the status bar the pointer's moves.
bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        for (QWidget *page : Pages) {
            if (page && page == watched) {
                ChangeForm(page);
                break;
            }
        }
        break;
    case QEvent::MouseMove:
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && (widget == StatusBar || StatusBar->isAncestorOf(widget))) {
            const auto *move = static_cast<QMouseEvent *>(event);
            StatusBarMouseMove(widget->mapTo(StatusBar, move->position().toPoint()).x());
        }
        break;
    case QEvent::Leave:
        if (watched == StatusBar)
            StatusBarMouseMove(-1);
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::actExitExecute(QObject *)
{
    close();
}

void TMainForm::actOptionsConfigExecute(QObject *)
{
    if (!ConfigForm)
        return;
    const std::optional<TDBInfo> before =
        CurrentDBInfo() ? std::optional<TDBInfo>(*CurrentDBInfo()) : std::nullopt;
    // The dialog has stored or dropped the changes itself; whatever it did,
    // the menus and the status are built afresh from the configuration.
    if (ConfigForm->exec() != QDialog::Rejected)
        ClearDBStatus();
    FillClearTableMenu();
    CheckDBStatus(CurrentDBInfo());
    FillDatabasesMenu();
    ShowDBInfo(CurrentDBInfo());
    if (ConfigData->Databases.empty())
        m_currentAction = nullptr;
    const TDBInfo *after = CurrentDBInfo();
    const bool changed = before.has_value() != (after != nullptr) || (after && *before != *after);
    if (!m_currentAction && !changed)
        return;
    // Dock the page again with texts for the new configuration; one that
    // showed another database reads the current one, or goes.
    try {
        FollowCurrentDatabase();
    } catch (const std::exception &e) {
        if (LogData)
            LogData->Add(QString::fromUtf8(e.what()));
    }
}

void TMainForm::actAboutExecute(QObject *)
{
    try {
        TAboutForm box(this);
        m_aboutForm = &box;
        box.exec();
        m_aboutForm = nullptr;
    } catch (const std::bad_alloc &) {
        m_aboutForm = nullptr;
        if (LogData)
            LogData->Add(Msg(102));
        if (!m_commandLineMode)
            MessageBox(Msg(102), Platform::MbIconError);
        Terminate();
    }
}

TDBInfo *TMainForm::CurrentDBInfo() const
{
    return ConfigData ? ConfigData->GetDBInfo(ConfigData->ActiveDB) : nullptr;
}

int TMainForm::MessageBox(const QString &text, unsigned flags)
{
    // The operation's frame has said that the server stopped answering:
    // what failed for that says nothing more.
    if (m_silenceTold && (flags & 0xF0) == Platform::MbIconError) {
        if (LogData)
            LogData->Add(QString(text).replace(u'\n', u' '));
        return Platform::IdOk;
    }
    return Platform::messageBox(text, windowTitle(), flags);
}
