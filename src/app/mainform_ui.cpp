// The window's components: images, the twenty actions, the main menu, the
// tool bar, the dock panel and the status bar.
#include "indicatorpanel.h"
#include "mainform.h"

#include "platform/elide_gui.h"

#include <QAction>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Image files by index: ImageList16 (menus, status bar) and ilColor32 (tool bar).
constexpr const char16_t *images16[] = {
    u"create",    u"backup",      u"restore",        u"validate",   u"fastsweep", u"fullsweep",
    u"accounts",  u"cleartables", u"generators",     u"config",     u"about",     u"exclusive",
    u"multiuser", u"repair",      u"testconnection", u"unavailable"};
// Each name here is also turned into a grey copy in ilBlack32 at the same index, so the colour and
// grey lists stay aligned. AddToolButton reads both lists with one index, which must therefore lie
// from 0 to 5.
constexpr const char16_t *images32[] = {u"create",   u"backup",    u"restore",
                                        u"validate", u"fastsweep", u"accounts"};

// The tool bar's image of the accounts button; the other buttons show their
// action's image index.
constexpr int accountsToolImage = 5;

// Every tool button gets exactly this size. FitToolBarFont allows a caption 92 - 6 = 86 pixels of
// text width.
constexpr int toolButtonWidth = 92;
constexpr int toolButtonHeight = 52;

// One row per action. CreateActions makes a QAction from each row and writes it into the form
// field that `member` points to, so every row must name a different field. The rows' order is the
// order of ActionList.
struct ActionSpec
{
    QAction *TMainForm::*member;
    const char16_t *name;
    const char16_t *category;
    const char16_t *caption;
    const char16_t *hint; // null: none
    // A row written with {} carries no key, and CreateActions then sets no shortcut.
    QKeyCombination shortcut;
    // ImageList16 has sixteen entries, so a valid index runs from 0 to 15.
    int image;                             // index into ImageList16; -1: none
    // The handler is kept in m_handlers under its action. A row without one still gets its
    // triggered connection.
    void (TMainForm::*handler)(QObject *); // null: nothing to run
};

// The action list, in its order.
const ActionSpec actionSpecs[] = {
    {&TMainForm::actCreate, u"actCreate", u"Service", u"Создать", u"Создание базы данных",
     Qt::Key_F2, 0, &TMainForm::actCreateExecute},
    {&TMainForm::actBackup, u"actBackup", u"Service", u"Резервирование",
     u"Резервирование базы данных", Qt::Key_F4, 1, &TMainForm::actBackupExecute},
    {&TMainForm::actRestore, u"actRestore", u"Service", u"Восстановление",
     u"Восстановление базы данных", Qt::Key_F5, 2, &TMainForm::actRestoreExecute},
    {&TMainForm::actValidate, u"actValidate", u"Service", u"Проверка", u"Проверка базы данных",
     Qt::Key_F6, 3, &TMainForm::actValidateExecute},
    // Its key belongs to its menu item; here the item is the action.
    {&TMainForm::actRepair, u"actRepair", u"Service", u"Правка", nullptr, Qt::CTRL | Qt::Key_F6, 13,
     &TMainForm::actRepairExecute},
    {&TMainForm::actFastSweep, u"actFastSweep", u"Service", u"Быстрая уборка", u"Уборка \"мусора\"",
     Qt::Key_F7, 4, &TMainForm::actFastSweepExecute},
    {&TMainForm::actFullSweep, u"actFullSweep", u"Service", u"Полная уборка", u"Уборка \"мусора\"",
     Qt::CTRL | Qt::Key_F7, 5, &TMainForm::actFullSweepExecute},
    {&TMainForm::actGenerators, u"actGenerators", u"Service", u"Генераторы",
     u"Установка значений генераторов", Qt::Key_F9, 8, &TMainForm::actGeneratorsExecute},
    {&TMainForm::actAddAccounts, u"actAddAccounts", u"Service", u"Пользователи",
     u"Создание пользователей", Qt::Key_F3, 6, &TMainForm::actAddAccountsExecute},
    {&TMainForm::actHelp, u"actHelp", u"Help", u"Справка", nullptr, Qt::Key_F1, -1, nullptr},
    {&TMainForm::actAbout,
     u"actAbout",
     u"Help",
     u"О программе...",
     nullptr,
     {},
     10,
     &TMainForm::actAboutExecute},
    {&TMainForm::actExit,
     u"actExit",
     u"System",
     u"Выход",
     nullptr,
     {},
     -1,
     &TMainForm::actExitExecute},
    {&TMainForm::actOptionsConfig, u"actOptionsConfig", u"System", u"Конфигурация", nullptr,
     Qt::Key_F12, 9, &TMainForm::actOptionsConfigExecute},
    {&TMainForm::actClearTables, u"actClearTables", u"Service", u"Таблицы", u"Очистить таблицы",
     Qt::Key_F8, 7, &TMainForm::actClearTablesExecute},
    {&TMainForm::actClearTable,
     u"actClearTable",
     u"Service",
     u"Очистить...",
     nullptr,
     {},
     -1,
     nullptr},
    {&TMainForm::actExecSQL, u"actExecSQL", u"Service", u"Выполнить...", u"Выполить SQL запрос",
     Qt::CTRL | Qt::Key_E, -1, &TMainForm::actExecSQLExecute},
    {&TMainForm::actShutdown, u"actShutdown", u"Service", u"Отсоединить",
     u"Откдючить всех пользователей от базы данных", Qt::CTRL | Qt::Key_D, 11,
     &TMainForm::actShutdownExecute},
    {&TMainForm::actBringOnLine, u"actBringOnLine", u"Service", u"Присоединить",
     u"Разрешить подключения пользователей к базе данных", Qt::CTRL | Qt::Key_U, 12,
     &TMainForm::actBringOnLineExecute},
    {&TMainForm::actDatabases, u"actDatabases", u"", u"База данных", nullptr, {}, -1, nullptr},
    {&TMainForm::actTestConnection, u"actTestConnection", u"Service", u"Диагностика соединения",
     nullptr, Qt::CTRL | Qt::Key_C, 14, &TMainForm::actTestConnectionExecute},
};

// The resource path is built from size and name. For example, 16 and "backup" give
// ":/icons/16/backup.png". A file that does not load gives a null pixmap, not an error.
QPixmap loadIcon(int size, const char16_t *name)
{
    return QPixmap(u":/icons/%1/%2.png"_s.arg(size).arg(QStringView(name)));
}

// The disabled look: the same image in grey, a little darker.
QPixmap grayed(const QPixmap &pixmap)
{
    // Converting to ARGB32 lets each scan line be read as QRgb words. The alpha of every pixel is
    // copied unchanged, so transparent edges stay transparent.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Integer arithmetic darkens by a quarter: a white pixel, grey 255, becomes 765 / 4 =
            // 191, and black stays 0.
            const int gray = qGray(line[x]) * 3 / 4;
            line[x] = qRgba(gray, gray, gray, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

// This must run before CreateActions, which reads ImageList16, and before AddToolButton, which
// reads the two 32-pixel lists.
void TMainForm::CreateImageLists()
{
    for (const char16_t *name : images16)
        ImageList16.append(loadIcon(16, name));
    for (const char16_t *name : images32) {
        ilColor32.append(loadIcon(32, name));
        // The grey copy is made from the colour image appended just above, so both lists get the
        // same index.
        ilBlack32.append(grayed(ilColor32.last()));
    }
}

void TMainForm::CreateActions()
{
    for (const ActionSpec &spec : actionSpecs) {
        auto *action = new QAction(QString::fromUtf16(spec.caption), this);
        action->setObjectName(QString::fromUtf16(spec.name));
        action->setProperty("category", QString::fromUtf16(spec.category));
        if (spec.hint)
            action->setToolTip(QString::fromUtf16(spec.hint));
        // The shortcut is skipped unless the combination names a real key.
        if (spec.shortcut.key() != Qt::Key_unknown && spec.shortcut.toCombined() != 0)
            action->setShortcut(QKeySequence(spec.shortcut));
        if (spec.image >= 0) {
            QIcon icon;
            icon.addPixmap(ImageList16.at(spec.image), QIcon::Normal);
            // Menus and the status bar draw the 16-pixel image. When the action is disabled they
            // use its grey copy.
            icon.addPixmap(grayed(ImageList16.at(spec.image)), QIcon::Disabled);
            action->setIcon(icon);
        }
        // The form's action fields are set only here. CreateMenus and CreateToolBar read them, so
        // they must run after this method.
        this->*spec.member = action;
        ActionList.append(action);
        if (spec.handler)
            m_handlers[action] = spec.handler;
        // Every action, including those with no handler, is routed through RunGuarded and
        // ExecuteAction, with the action itself captured.
        connect(action, &QAction::triggered, this,
                [this, action] { RunGuarded([this, action] { ExecuteAction(action); }); });
    }
    // Their shortcuts work wherever the focus is in the window.
    addActions(ActionList);
    actHelp->setVisible(false); // nothing behind it yet
}

// The menus place the action fields, so CreateActions has to run first. The same QAction sits in a
// menu and, for six of them, on the tool bar, so enabling or disabling it changes both.
void TMainForm::CreateMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"MainMenu"_s);

    mmService = bar->addMenu(u"Сервис"_s);
    mmService->setObjectName(u"mmService"_s);
    mmService->addAction(actCreate);
    mmService->addSeparator();
    mmService->addAction(actBackup);
    mmService->addAction(actRestore);
    mmService->addAction(actValidate);
    mmService->addAction(actRepair);
    mmSweep = mmService->addMenu(u"Уборка \"мусора\""_s);
    mmSweep->setObjectName(u"mmSweep"_s);
    mmSweep->addAction(actFastSweep);
    mmSweep->addAction(actFullSweep);
    mmService->addSeparator();
    mmService->addAction(actShutdown);
    mmService->addAction(actBringOnLine);
    mmService->addAction(actTestConnection);
    mmService->addSeparator();
    mmService->addAction(actAddAccounts);
    mmService->addAction(actGenerators);
    mmService->addAction(actClearTables);
    mmService->addSeparator();
    // The menu is created empty and attached to actClearTable, so the "Очистить..." item opens it
    // as a submenu.
    mmClearTable = new QMenu(this);
    mmClearTable->setObjectName(u"mmClearTable"_s);
    actClearTable->setMenu(mmClearTable);
    mmService->addAction(actClearTable);
    mmService->addAction(actExecSQL);
    mmService->addSeparator();
    mmService->addAction(actExit);

    mmDatabases = new QMenu(this);
    mmDatabases->setObjectName(u"mmDatabases"_s);
    // actDatabases carries its own menu and is added straight to the bar. It therefore shows as a
    // top-level menu between "Сервис" and "Настройки".
    actDatabases->setMenu(mmDatabases);
    bar->addAction(actDatabases);

    mmSettings = bar->addMenu(u"Настройки"_s);
    mmSettings->setObjectName(u"mmSettings"_s);
    mmSettings->addAction(actOptionsConfig);

    mmHelp = bar->addMenu(u"?"_s);
    mmHelp->setObjectName(u"mmHelp"_s);
    mmHelp->addAction(actHelp);
    mmHelp->addAction(actAbout);
}

// The image index reads both ilColor32 and ilBlack32, so it must lie from 0 to 5.
QToolButton *TMainForm::AddToolButton(QAction *action, int image)
{
    // The action's icon gets the tool bar's large images; menus keep
    // picking the small one.
    QIcon icon = action->icon();
    icon.addPixmap(ilColor32.at(image), QIcon::Normal);
    icon.addPixmap(ilBlack32.at(image), QIcon::Disabled);
    action->setIcon(icon);
    MainToolBar->addAction(action);
    // The tool bar creates a button for each plain action it is given. Here that button is fetched
    // to be sized and named.
    auto *button = qobject_cast<QToolButton *>(MainToolBar->widgetForAction(action));
    // The name drops the first three characters of the action's name: "actBackup" gives
    // "tbtnBackup".
    button->setObjectName(u"tbtn"_s + action->objectName().mid(3));
    button->setFixedSize(toolButtonWidth, toolButtonHeight);
    button->setAutoRaise(true);
    return button;
}

// The buttons keep their size whatever the desktop's font; the captions get
// a smaller one where they would not fit whole.
void TMainForm::FitToolBarFont()
{
    // This must run after the buttons are added, since it measures the captions of the tool bar's
    // actions.
    const QList<QAction *> actions = MainToolBar->actions();
    QFont font = MainToolBar->font();
    const auto fits = [&actions](const QFont &candidate) {
        const QFontMetrics metrics(candidate);
        for (const QAction *action : actions) {
            if (metrics.horizontalAdvance(action->text()) > toolButtonWidth - 6)
                return false;
        }
        return true;
    };
    // The size drops in steps of half a point until every caption fits or 6 points is reached. For
    // example, 9 points takes at most six steps. A font sized in pixels reports -1 points, so the
    // loop does not run.
    while (!fits(font) && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    MainToolBar->setFont(font);
}

// CreateToolBar needs the images and the action fields, and FitToolBarFont runs only after all six
// buttons are in.
void TMainForm::CreateToolBar()
{
    auto *central = new QWidget(this);
    central->setObjectName(u"pnlMain"_s);
    auto *layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainToolBar = new QToolBar(central);
    MainToolBar->setObjectName(u"MainToolBar"_s);
    MainToolBar->setOrientation(Qt::Vertical);
    MainToolBar->setMovable(false);
    MainToolBar->setFloatable(false);
    MainToolBar->setIconSize(QSize(32, 32));
    MainToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    MainToolBar->setContentsMargins(0, 0, 0, 0);
    AddToolButton(actCreate, 0);
    AddToolButton(actBackup, 1);
    AddToolButton(actRestore, 2);
    AddToolButton(actValidate, 3);
    AddToolButton(actFastSweep, 4);
    // Its index, 5, is the sixth 32-pixel image, "accounts". The same action's 16-pixel index is
    // 6.
    AddToolButton(actAddAccounts, accountsToolImage);
    FitToolBarFont();

    // A column along the left edge that scrolls when the window is too low
    // for all its buttons.
    PageScroller = new QScrollArea(central);
    PageScroller->setObjectName(u"PageScroller"_s);
    PageScroller->setWidget(MainToolBar);
    PageScroller->setWidgetResizable(true);
    PageScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PageScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PageScroller->setFrameShape(QFrame::NoFrame);
    // The width is taken after the font has been fitted, so the column is exactly as wide as its
    // buttons and needs no horizontal scroll.
    PageScroller->setFixedWidth(MainToolBar->sizeHint().width());

    pnlDock = new QWidget(central);
    pnlDock->setObjectName(u"pnlDock"_s);
    auto *dockLayout = new QVBoxLayout(pnlDock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    dockLayout->setSpacing(0);

    layout->addWidget(PageScroller);
    // The stretch factor 1 gives pnlDock all the width the column leaves.
    layout->addWidget(pnlDock, 1);
    setCentralWidget(central);
}

void TMainForm::CreateStatusBar()
{
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(u"StatusBar"_s);
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);

    // Panels 0 to 2 are stored in the slot of their index in StatusPanels. Only panel 1 is an
    // ElidedLabel; the others are plain labels with fixed text.
    const auto addPanel = [this](int index, int width, const QString &text, Qt::Alignment align) {
        // The database's panel shows a long path cut in the middle.
        QLabel *panel = index == 1 ? new Platform::ElidedLabel(StatusBar) : new QLabel(StatusBar);
        panel->setText(text);
        panel->setObjectName(u"StatusPanel%1"_s.arg(index));
        panel->setFixedWidth(width);
        panel->setAlignment(align | Qt::AlignVCenter);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusBar->addWidget(panel);
        StatusPanels.at(index) = panel;
    };
    addPanel(0, 114, u"База данных:"_s, Qt::AlignHCenter);
    addPanel(1, 400, QString(), Qt::AlignLeft);
    addPanel(2, 60, u"Статус:"_s, Qt::AlignHCenter);

    StatusIndicator = new TIndicatorPanel(StatusBar);
    StatusIndicator->setObjectName(u"StatusPanel3"_s);
    StatusIndicator->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StatusIndicator->setContentsMargins(1, 1, 1, 1);
    StatusIndicator->setFixedWidth(20);
    // The indicator draws nothing of its own: each paint is passed to StatusBarDrawPanel with the
    // painter and rectangle it gets.
    StatusIndicator->OnDrawPanel = [this](QPainter &painter, const QRect &rect) {
        StatusBarDrawPanel(painter, rect);
    };
    StatusBar->addWidget(StatusIndicator);

    // The indicator's hint follows the pointer over the whole bar.
    StatusBar->setMouseTracking(true);
    StatusBar->installEventFilter(this);
    // findChildren collects the widgets present at this moment, the three labels and the indicator
    // among them. A widget added to the bar later gets neither the mouse tracking nor the filter.
    for (QWidget *panel : StatusBar->findChildren<QWidget *>()) {
        panel->setMouseTracking(true);
        panel->installEventFilter(this);
    }
}
