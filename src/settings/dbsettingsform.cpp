/*
 * Builds the database settings dialog and moves it between its pages. The constructor lays out a
 * page tree on the left, a stack of seven pages on the right and an OK/Cancel row, connects every
 * control to its handler, and only then sets the starting state, so that state's side effects pass
 * through the handlers. Picking a tree node calls tvwParamsListChange, which turns the node's
 * depth-first index into a page. For the tables and generators nodes it also reloads that editor
 * from GetDBInfo, docks it on its page and points the key hook at its action list. The two editors
 * are made once, in CreateEditors, and deleted by the destructor.
 */
#include "dbsettingsform.h"

#include "actionlist.h"
#include "dbsettingsdefaults.h"
#include "gnreditorform.h"
#include "shortcuthook.h"
#include "tableseditorform.h"

#include "common/messages.h"
#include "config/logdata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <limits>
#include <new>

using namespace Qt::Literals::StringLiterals;

// Set by code outside this file; the destructor clears it when it points at the dialog being
// destroyed.
TfmDBSettings *fmDBSettings = nullptr;

namespace {

// The notebook pages, in their order; their names are never shown.
enum Page {
    // The order of these values is the order of Notebook->addWidget in the constructor, so each
    // value is that page's index in the stack.
    EmptyPage,
    GeneralPage,
    BackupFilesPage,
    BackupPage,
    RestorePage,
    TablesPage,
    GeneratorsPage
};
// Depth-first indices of tree nodes as BuildTree adds them: 0 general, 1 backup/restore header, 2
// files, 3 backup, 4 restore, 5 tables, 6 generators.
constexpr int TablesNode = 5;
constexpr int GeneratorsNode = 6;

// Returns the same pointer with its own type, so a widget can be created, named and assigned in
// one expression.
template <typename Widget> Widget *named(Widget *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// An empty hint leaves the tooltip empty.
QLineEdit *newEdit(QWidget *parent, const QString &name, const QString &hint = {})
{
    auto *edit = named(new QLineEdit(parent), name);
    edit->setToolTip(hint);
    // The field would cut a longer text silently; the checks on OK refuse
    // it instead.
    edit->setMaxLength(std::numeric_limits<int>::max());
    return edit;
}

QCheckBox *newBox(QWidget *parent, const QString &name, const QString &caption,
                  const QString &hint = {})
{
    auto *box = named(new QCheckBox(caption, parent), name);
    box->setToolTip(hint);
    return box;
}

// Autodefault is off so Enter in a field never presses it. The width fits four dots plus 12
// pixels, whatever the font.
QPushButton *newEllipsis(QWidget *parent, const QString &name)
{
    auto *button = named(new QPushButton(u"..."_s, parent), name);
    button->setAutoDefault(false);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(u"...."_s) + 12);
    return button;
}

// Items keep the order of the list given, which is what the index constants in DBSettingsDefaults
// count on.
QComboBox *newList(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *list = named(new QComboBox(parent), name);
    list->addItems(items);
    return list;
}

// A group of option boxes without caption, then the default box below it.
QWidget *optionPage(const QString &name, const QList<QCheckBox *> &boxes, QCheckBox *defaults)
{
    auto *page = named(new QWidget, name);
    auto *group = new QGroupBox(page);
    auto *groupLayout = new QVBoxLayout(group);
    for (QCheckBox *box : boxes) {
        // The boxes are created without a parent, so placing them in the group is what makes the
        // page own them.
        box->setParent(group);
        groupLayout->addWidget(box);
    }
    defaults->setParent(page);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addWidget(defaults);
    // The stretch keeps the group and the default box at the top of a tall page.
    layout->addStretch();
    return page;
}

} // namespace

// The starting state is set at the end, after ConnectHandlers, and SetModified(false) is called
// last so that whatever those settings trigger is undone.
TfmDBSettings::TfmDBSettings(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"fmDBSettings"_s);
    setWindowTitle(u"Конфигурация базы данных"_s);
    // With CustomizeWindowHint only the hints listed take effect: a title, a system menu and a
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    pnlLeft = named(new QWidget, u"pnlLeft"_s);
    tvwParamsList = named(new QTreeWidget(pnlLeft), u"tvwParamsList"_s);
    auto *leftLayout = new QVBoxLayout(pnlLeft);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(tvwParamsList);
    pnlLeft->setMinimumWidth(209);

    Notebook = named(new QStackedWidget, u"Notebook"_s);
    Notebook->setMinimumSize(373, 502);
    // Index 0 is EmptyPage, shown for the backup/restore header node and for any index with no
    // page.
    Notebook->addWidget(named(new QWidget, u"Empty"_s));
    Notebook->addWidget(BuildGeneralPage());
    Notebook->addWidget(BuildBackupFilesPage());
    Notebook->addWidget(BuildBackupPage());
    Notebook->addWidget(BuildRestorePage());
    // These two pages stay empty until CreateEditors fills them. They need their layout now,
    // because CreateEditors and DockEditor call layout()->addWidget on them without a check.
    for (const QString &name : {u"Tables"_s, u"Generators"_s}) {
        auto *page = named(new QWidget, name);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        Notebook->addWidget(page);
    }

    Splitter = named(new QSplitter(Qt::Horizontal, this), u"Splitter"_s);
    Splitter->addWidget(pnlLeft);
    Splitter->addWidget(Notebook);
    // Neither pane can be dragged down to nothing, and extra width goes to the notebook.
    Splitter->setChildrenCollapsible(false);
    Splitter->setStretchFactor(1, 1);

    pnlDown = named(new QWidget(this), u"pnlDown"_s);
    btnOK = named(new QPushButton(u"Принять"_s, pnlDown), u"btnOK"_s);
    btnCancel = named(new QPushButton(u"Отменить"_s, pnlDown), u"btnCancel"_s);
    // With autodefault off, Enter in a field does not press OK or Cancel.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    auto *downLayout = new QHBoxLayout(pnlDown);
    downLayout->addStretch();
    downLayout->addWidget(btnOK);
    downLayout->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    // The splitter takes all extra height, and the button row keeps its own.
    layout->addWidget(Splitter, 1);
    layout->addWidget(pnlDown);

    // The tree must be filled before its currentItemChanged handler is connected and before
    // showEvent picks its first node.
    BuildTree();
    ConnectHandlers();
    // The callback passes each key event given to it on to FormShortCut and returns whether it was
    // taken.
    new TShortCutHook(this, [this](QKeyEvent *event) { return FormShortCut(event); });

    // The state every use starts from.
    tvwParamsList->expandAll();
    // This runs after the Tables and Generators pages exist, because the editors are created
    // inside those pages.
    CreateEditors();
    Notebook->setCurrentIndex(EmptyPage);
    // ConnectHandlers has already run, so checking this button calls DBStatusChange. That fills
    // the host with localhost, disables the host and protocol, and marks the dialog modified.
    rbLocalDB->setChecked(true);
    // setCurrentIndex from code does not emit activated, so these four lines do not mark the
    // dialog modified.
    cbCodePage->setCurrentIndex(DBSettingsDefaults::CodePageIndex);
    cbDialect->setCurrentIndex(DBSettingsDefaults::DialectIndex);
    cbPageSize->setCurrentIndex(DBSettingsDefaults::PageSizeIndex);
    cbProtocol->setCurrentIndex(DBSettingsDefaults::ProtocolIndex);
    // This clears the mark left by rbLocalDB above.
    SetModified(false);
    // SetModified returns early when nothing changes, so this keeps OK disabled whatever state
    // SetModified found.
    btnOK->setEnabled(false);
}

TfmDBSettings::~TfmDBSettings()
{
    // This comes first, so a current-item change emitted while children are torn down never
    // reaches tvwParamsListChange on a half-destroyed dialog.
    disconnect(tvwParamsList, nullptr, this, nullptr);
    // Deleted explicitly and then nulled, so no later step of destruction sees a pointer to a
    // freed editor.
    delete FTablesEditor;
    FTablesEditor = nullptr;
    delete FGnrEditor;
    FGnrEditor = nullptr;
    FShortCutTarget = nullptr;
    if (fmDBSettings == this)
        fmDBSettings = nullptr;
}

// Builds the general page: description, placement (local or remote, host, protocol), database path
// or alias, SQL script, access (fixed user, password twice, test button) and creation parameters.
// The page returned has no parent until the constructor adds it to the notebook.
QWidget *TfmDBSettings::BuildGeneralPage()
{
    auto *page = named(new QWidget, u"GeneralSettings"_s);

    edDBDescription = newEdit(page, u"edDBDescription"_s);

    auto *placement = new QGroupBox(u" Размещение "_s, page);
    rbLocalDB = named(new QRadioButton(u"Локальная"_s, placement), u"rbLocalDB"_s);
    rbLocalDB->setToolTip(u"База данных находиться на этом компьютере"_s);
    rbRemoteDB = named(new QRadioButton(u"Удаленная"_s, placement), u"rbRemoteDB"_s);
    rbRemoteDB->setToolTip(u"База данных находиться на удаленном компьютере"_s);
    edHost = newEdit(placement, u"edHost"_s,
                     u"Сетевое имя компьютера, на котором расположена  база данных"_s);
    cbProtocol = newList(placement, u"cbProtocol"_s, DBSettingsDefaults::Protocols());
    auto *placementLayout = new QGridLayout(placement);
    placementLayout->addWidget(rbLocalDB, 0, 0);
    placementLayout->addWidget(rbRemoteDB, 1, 0);
    placementLayout->addWidget(new QLabel(u"Хост"_s, placement), 0, 1);
    placementLayout->addWidget(edHost, 0, 2);
    placementLayout->addWidget(new QLabel(u"Протокол"_s, placement), 1, 1);
    placementLayout->addWidget(cbProtocol, 1, 2);

    edDatabase =
        newEdit(page, u"edDatabase"_s,
                u"Путь к файлу базы данных или псевдоним базы данных (для удаленной БД)"_s);
    btnDatabase = newEllipsis(page, u"btnDatabase"_s);
    edSQLscript =
        newEdit(page, u"edSQLscript"_s, u"Путь к файлу со сценарием создания базы данных"_s);
    btnSQLscript = newEllipsis(page, u"btnSQLscript"_s);

    auto *access = new QGroupBox(u" Доступ "_s, page);
    edUser = newEdit(access, u"edUser"_s);
    // The user is always SYSDBA. The field is read-only, and its background takes the button
    // colour so it looks unavailable.
    edUser->setText(DBSettingsDefaults::AdminUser());
    edUser->setReadOnly(true);
    QPalette grey = edUser->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    edUser->setPalette(grey);
    edPassword = newEdit(access, u"edPassword"_s, u"Пароль администратора базы данных"_s);
    edPassConfirmation = newEdit(access, u"edPassConfirmation"_s, u"Подтверждение пароля"_s);
    // Both password fields hide what is typed.
    for (QLineEdit *edit : {edPassword, edPassConfirmation}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(u"lineedit-password-character: 42"_s);
    }
    btnTestConnection = named(new QPushButton(u"Тест"_s, access), u"btnTestConnection"_s);
    btnTestConnection->setAutoDefault(false);
    auto *accessLayout = new QGridLayout(access);
    accessLayout->addWidget(new QLabel(u"Пользователь"_s, access), 0, 0);
    accessLayout->addWidget(edUser, 0, 1);
    accessLayout->addWidget(new QLabel(u"Пароль"_s, access), 1, 0);
    accessLayout->addWidget(edPassword, 1, 1);
    accessLayout->addWidget(edPassConfirmation, 1, 2);
    // The test button sits in the user row, to the right of the user name.
    accessLayout->addWidget(btnTestConnection, 0, 2);

    auto *parameters = new QGroupBox(u" Параметры "_s, page);
    cbCodePage = newList(parameters, u"cbCodePage"_s, DBSettingsDefaults::CodePages());
    cbDialect = newList(parameters, u"cbDialect"_s, DBSettingsDefaults::Dialects());
    cbPageSize = newList(parameters, u"cbPageSize"_s, DBSettingsDefaults::PageSizes());
    ckbDefGenSettings = newBox(parameters, u"ckbDefGenSettings"_s, u"По умолчанию"_s,
                               u"Установить параметры базы данных по умолчанию"_s);
    auto *parametersLayout = new QGridLayout(parameters);
    parametersLayout->addWidget(new QLabel(u"Кодировка"_s, parameters), 0, 0);
    parametersLayout->addWidget(cbCodePage, 0, 1);
    parametersLayout->addWidget(new QLabel(u"Диалект"_s, parameters), 1, 0);
    parametersLayout->addWidget(cbDialect, 1, 1);
    parametersLayout->addWidget(new QLabel(u"Размер страницы"_s, parameters), 2, 0);
    parametersLayout->addWidget(cbPageSize, 2, 1);
    // The default box spans both columns, under the three lists it controls in
    // SetDefaultGeneralSettings.
    parametersLayout->addWidget(ckbDefGenSettings, 3, 0, 1, 2);

    auto *layout = new QGridLayout(page);
    layout->addWidget(new QLabel(u"Описание"_s, page), 0, 0, 1, 2);
    layout->addWidget(edDBDescription, 1, 0, 1, 2);
    layout->addWidget(placement, 2, 0, 1, 2);
    layout->addWidget(new QLabel(u"Путь / Псевдоним"_s, page), 3, 0, 1, 2);
    layout->addWidget(edDatabase, 4, 0);
    layout->addWidget(btnDatabase, 4, 1);
    layout->addWidget(new QLabel(u"SQL сценарий"_s, page), 5, 0, 1, 2);
    layout->addWidget(edSQLscript, 6, 0);
    layout->addWidget(btnSQLscript, 6, 1);
    layout->addWidget(access, 7, 0, 1, 2);
    layout->addWidget(parameters, 8, 0, 1, 2);
    // An empty last row takes the extra height and keeps the fields at the top.
    layout->setRowStretch(9, 1);
    return page;
}

// The page where backups are named: a folder, a file name, and two boxes that add the date and
// time or the day of the week. The restore-last box depends on the date box.
QWidget *TfmDBSettings::BuildBackupFilesPage()
{
    auto *page = named(new QWidget, u"BackupFiles"_s);
    edBackupDir =
        newEdit(page, u"edBackupDir"_s, u"...должен находиться на том же ПК, что и сервер БД"_s);
    edBackupFile = newEdit(page, u"edBackupFile"_s);
    btnBackupFile = newEllipsis(page, u"btnBackupFile"_s);
    ckbAddDataTime = newBox(page, u"ckbAddDataTime"_s, u"Добавлять дату и время создания"_s,
                            u"Добавить к имени файла дату и время резервирования БД"_s);
    ckbAddDow = newBox(page, u"ckbAddDow"_s, u"Добавлять день недели"_s,
                       u"Добавить к имени файла день недели резервирования БД"_s);
    ckbRestoreLast =
        newBox(page, u"ckbRestoreLast"_s, u"Восстанавливать последнюю актуальную копию"_s);
    // ckbAddDataTimeClick enables it only while dates are added to the file names, so it starts
    // disabled.
    ckbRestoreLast->setEnabled(false);

    auto *layout = new QGridLayout(page);
    layout->addWidget(new QLabel(u"Каталог для хранения копий"_s, page), 0, 0, 1, 2);
    layout->addWidget(edBackupDir, 1, 0, 1, 2);
    layout->addWidget(new QLabel(u"Имя файла"_s, page), 2, 0, 1, 2);
    layout->addWidget(edBackupFile, 3, 0);
    layout->addWidget(btnBackupFile, 3, 1);
    layout->addWidget(ckbAddDataTime, 4, 0, 1, 2);
    layout->addWidget(ckbAddDow, 5, 0, 1, 2);
    layout->addWidget(ckbRestoreLast, 6, 0, 1, 2);
    layout->setRowStretch(7, 1);
    return page;
}

// The boxes are created without a parent; optionPage moves them into its group. BackupBoxes must
// run after all six are assigned, or the list would hold nulls.
QWidget *TfmDBSettings::BuildBackupPage()
{
    ckbIgnoreCheckSum =
        newBox(nullptr, u"ckbIgnoreCheckSum"_s, u"Игнорировать контрольные суммы"_s);
    chkIgnoreLimbo = newBox(nullptr, u"chkIgnoreLimbo"_s, u"Игнорировать транзакции limbo"_s,
                            u"Игнорировать \"зависшие\" двухфазные транзакции"_s);
    ckbSaveMetadataOnly =
        newBox(nullptr, u"ckbSaveMetadataOnly"_s, u"Сохранять только метаданные"_s);
    ckbGarbageCollection = newBox(nullptr, u"ckbGarbageCollection"_s, u"Сборка \"мусора\""_s,
                                  u"Не сохранять старые версии записей"_s);
    ckbBackupOldStyle =
        newBox(nullptr, u"ckbBackupOldStyle"_s, u"Метаданные в формате \"старого стиля\""_s,
               u"Используйте этот режим для совместимости со старыми базами"_s);
    ckbTransportableFormat =
        newBox(nullptr, u"ckbTransportableFormat"_s, u"Использовать транспортабельный формат"_s,
               u"Используйте этот режим для переноса БД на другой сервер"_s);
    ckbDefaultBackupSettings = newBox(nullptr, u"ckbDefaultBackupSettings"_s, u"По умолчанию"_s,
                                      u"Установить параметры резервирования БД по умолчанию"_s);
    return optionPage(u"Backup"_s, BackupBoxes(), ckbDefaultBackupSettings);
}

// Built like the backup page. The order of RestoreBoxes is the order in which the boxes appear.
QWidget *TfmDBSettings::BuildRestorePage()
{
    ckbDeactiveIndexs = newBox(nullptr, u"ckbDeactiveIndexs"_s, u"Деактивировать индексы"_s);
    ckbNoShadowCopy =
        newBox(nullptr, u"ckbNoShadowCopy"_s, u"Не создавать теневые (shadow) файлы"_s);
    ckbNoValidateCheck =
        newBox(nullptr, u"ckbNoValidateCheck"_s, u"Не восстанавливать ограничения"_s,
               u"Не восстанавливать ограничения ссылочной целостности"_s);
    ckbOneRelationAtATime =
        newBox(nullptr, u"ckbOneRelationAtATime"_s, u"Восстанавливать одну таблицу за раз"_s,
               u"Используйте этот режим для частичного восстановления \r\nповрежденной БД"_s);
    ckbCreateNewDB = newBox(nullptr, u"ckbCreateNewDB"_s, u"Создать новый файл базы данных"_s);
    ckbReplaceDB = newBox(nullptr, u"ckbReplaceDB"_s, u"Переписать существующий файл БД"_s);
    ckbUseAllSpace = newBox(nullptr, u"ckbUseAllSpace"_s, u"Востанавливать со 100% заполением"_s,
                            u"Восстанавливать БД со 100% заполнением каждой страницы данных\r\n"
                            "(вместо 80% заполнения - по умолчанию)"_s);
    ckbDefaultRestoreSettings = newBox(nullptr, u"ckbDefaultRestoreSettings"_s, u"По умолчанию"_s,
                                       u"Установить параметры восстановления БД по умолчанию"_s);
    return optionPage(u"Restore"_s, RestoreBoxes(), ckbDefaultRestoreSettings);
}

// The six backup option boxes, without the default box. This one list drives the layout, the
// enabling in SetDefaultBackupSettings and the DataChanged wiring.
QList<QCheckBox *> TfmDBSettings::BackupBoxes() const
{
    return {ckbIgnoreCheckSum,    chkIgnoreLimbo,    ckbSaveMetadataOnly,
            ckbGarbageCollection, ckbBackupOldStyle, ckbTransportableFormat};
}

// The seven restore option boxes, without the default box, used the same three ways as
// BackupBoxes.
QList<QCheckBox *> TfmDBSettings::RestoreBoxes() const
{
    return {ckbDeactiveIndexs, ckbNoShadowCopy, ckbNoValidateCheck, ckbOneRelationAtATime,
            ckbCreateNewDB,    ckbReplaceDB,    ckbUseAllSpace};
}

void TfmDBSettings::BuildTree()
{
    tvwParamsList->setHeaderHidden(true);
    tvwParamsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The inactive highlight is copied from the active one, so the chosen node stays visibly
    // marked while focus is on the page.
    QPalette palette = tvwParamsList->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    tvwParamsList->setPalette(palette);

    // The order of insertion fixes the depth-first indices that pageOfNode, TablesNode and
    // GeneratorsNode rely on.
    new QTreeWidgetItem(tvwParamsList, {u"Общие параметры"_s});
    auto *backup = new QTreeWidgetItem(tvwParamsList, {u"Резервирование/Восстановление"_s});
    new QTreeWidgetItem(backup, {u"Файлы"_s});
    new QTreeWidgetItem(backup, {u"Резервирование"_s});
    new QTreeWidgetItem(backup, {u"Восстановление"_s});
    new QTreeWidgetItem(tvwParamsList, {u"Таблицы"_s});
    new QTreeWidgetItem(tvwParamsList, {u"Генераторы"_s});
}

void TfmDBSettings::ConnectHandlers()
{
    // textChanged fires for setText from code as well as for typing, so filling these fields from
    // code also marks the dialog modified.
    for (QLineEdit *edit : {edDBDescription, edHost, edDatabase, edSQLscript, edPassword,
                            edPassConfirmation, edBackupDir, edBackupFile})
        connect(edit, &QLineEdit::textChanged, this, &TfmDBSettings::DataChanged);
    // A choice made from code is no change of the user's: only the user's
    // choice marks the dialog modified.
    for (QComboBox *list : {cbProtocol, cbCodePage, cbDialect, cbPageSize})
        connect(list, &QComboBox::activated, this, &TfmDBSettings::DataChanged);
    // A radio button speaks when it becomes checked, a box whenever its
    // state changes, from code as well as from the user.
    for (QRadioButton *button : {rbLocalDB, rbRemoteDB}) {
        // toggled fires for the button being unchecked as well. Reacting only to checked means one
        // switch calls DBStatusChange once, with the button that is now chosen.
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked)
                DBStatusChange(button);
        });
    }
    // The default boxes and the two date boxes have their own handlers, which mark the dialog
    // modified themselves.
    connect(ckbDefGenSettings, &QCheckBox::toggled, this,
            &TfmDBSettings::SetDefaultGeneralSettings);
    connect(ckbDefaultBackupSettings, &QCheckBox::toggled, this,
            &TfmDBSettings::SetDefaultBackupSettings);
    connect(ckbDefaultRestoreSettings, &QCheckBox::toggled, this,
            &TfmDBSettings::SetDefaultRestoreSettings);
    connect(ckbAddDataTime, &QCheckBox::toggled, this, &TfmDBSettings::ckbAddDataTimeClick);
    connect(ckbAddDow, &QCheckBox::toggled, this, &TfmDBSettings::ckbAddDowClick);
    // The plain boxes only mark the dialog modified; the default boxes and the two date boxes are
    // left out, as they are connected above.
    QList<QCheckBox *> plainBoxes = BackupBoxes() + RestoreBoxes();
    plainBoxes.append(ckbRestoreLast);
    for (QCheckBox *box : std::as_const(plainBoxes))
        connect(box, &QCheckBox::toggled, this, &TfmDBSettings::DataChanged);

    connect(btnDatabase, &QPushButton::clicked, this, &TfmDBSettings::OpenFileDB);
    connect(btnSQLscript, &QPushButton::clicked, this, &TfmDBSettings::OpenScriptDB);
    connect(btnBackupFile, &QPushButton::clicked, this, &TfmDBSettings::OpenBackupFile);
    connect(btnTestConnection, &QPushButton::clicked, this, &TfmDBSettings::TestConnection);
    connect(btnOK, &QPushButton::clicked, this, &TfmDBSettings::btnOKClick);
    // Cancel closes without any checks.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The signal also passes the previous item; only the new one matters here.
    connect(tvwParamsList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { tvwParamsListChange(current); });
}

void TfmDBSettings::CreateEditors()
{
    // An editor that cannot be made leaves its page empty; the dialog works
    // without it.
    try {
        FTablesEditor = new TTablesEditorForm(Notebook->widget(TablesPage));
        // Any change made in the editor marks the dialog modified and enables OK.
        FTablesEditor->OnChange = [this](QObject *) { DataChanged(); };
        Notebook->widget(TablesPage)->layout()->addWidget(FTablesEditor);
        // It stays hidden until its node is picked; DockEditor shows it.
        FTablesEditor->hide();
    } catch (const std::bad_alloc &) {
        // Logging is skipped when there is no log.
        if (LogData)
            LogData->Add(Msg(102));
    }
    try {
        FGnrEditor = new TGnrEditorForm(Notebook->widget(GeneratorsPage));
        FGnrEditor->OnChange = [this](QObject *) { DataChanged(); };
        Notebook->widget(GeneratorsPage)->layout()->addWidget(FGnrEditor);
        FGnrEditor->hide();
    } catch (const std::bad_alloc &) {
        if (LogData)
            LogData->Add(Msg(102));
    }
}

// If the editor is not already on the page, it is moved there and added to the page's layout,
// which the constructor made. In every case it is then shown and raised above its siblings.
void TfmDBSettings::DockEditor(QWidget *editor, int page)
{
    QWidget *host = Notebook->widget(page);
    if (editor->parentWidget() != host) {
        editor->setParent(host);
        host->layout()->addWidget(editor);
    }
    editor->show();
    editor->raise();
}

// QTreeWidgetItemIterator visits every item depth-first, collapsed or not. For example,
// "Восстановление", the third child of the second top node, gets 4. A null node, or one not in the
// tree, gives -1.
int TfmDBSettings::NodeIndex(const QTreeWidgetItem *node) const
{
    int index = 0;
    for (QTreeWidgetItemIterator it(tvwParamsList); *it; ++it, ++index) {
        if (*it == node)
            return index;
    }
    return -1;
}

// The inverse of NodeIndex. A negative index, or one past the last node (7 or more here), gives
// null.
QTreeWidgetItem *TfmDBSettings::NodeAt(int index) const
{
    int position = 0;
    for (QTreeWidgetItemIterator it(tvwParamsList); *it; ++it, ++position) {
        if (position == index)
            return *it;
    }
    return nullptr;
}

void TfmDBSettings::showEvent(QShowEvent *event)
{
    // Every showing opens the general page.
    if (!event->spontaneous() && tvwParamsList->topLevelItemCount() > 0)
        tvwParamsList->setCurrentItem(tvwParamsList->topLevelItem(0));
    QDialog::showEvent(event);
}

void TfmDBSettings::tvwParamsListChange(QTreeWidgetItem *node)
{
    // The tree passes null when no item is current.
    if (!node)
        return;
    // Indexed by node index: node 1, the backup/restore header, has no page of its own and shows
    // the empty page.
    static constexpr int pageOfNode[] = {GeneralPage, EmptyPage,  BackupFilesPage, BackupPage,
                                         RestorePage, TablesPage, GeneratorsPage};
    const int index = NodeIndex(node);
    // An index of -1, or one beyond the table, shows the empty page rather than reading past
    // pageOfNode.
    Notebook->setCurrentIndex(index >= 0 && index <= GeneratorsNode ? pageOfNode[index]
                                                                    : EmptyPage);
    if (index == TablesNode) {
        // Without an editor, no action list takes keys and FormShortCut returns false.
        FShortCutTarget = FTablesEditor ? FTablesEditor->aclValueEditor : nullptr;
        if (FTablesEditor) {
            // The editor is reloaded from the controls as they are now, edits not yet accepted
            // included, each time its node is picked.
            FTablesEditor->SetDBInfo(GetDBInfo());
            DockEditor(FTablesEditor, TablesPage);
        }
    } else if (index == GeneratorsNode) {
        FShortCutTarget = FGnrEditor ? FGnrEditor->aclValueEditor : nullptr;
        if (FGnrEditor) {
            FGnrEditor->SetDBInfo(GetDBInfo());
            DockEditor(FGnrEditor, GeneratorsPage);
        }
    } else {
        // Keys go to no action list on the other pages.
        FShortCutTarget = nullptr;
    }
}

bool TfmDBSettings::FormShortCut(QKeyEvent *event)
{
    // With no target the key is not taken and goes on to normal handling.
    return FShortCutTarget && FShortCutTarget->IsShortCut(*event);
}
