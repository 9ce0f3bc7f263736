#include "generatorssetform.h"

#include "db/sqlnames.h"
#include "int64spinedit.h"
#include "pagelook.h"

#include "common/keyedlist.h"
#include "common/messages.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/failurereason.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibtransaction.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

// The value column is never narrower than this, and always wide enough for
// the widest value a generator can hold.
constexpr int valueColumnWidth = 74;
const QString widestValue = u"-9223372036854775808"_s;

// Where a row keeps what its text does not show.
constexpr int generatorRole = Qt::UserRole; // column 0: the generator's name
constexpr int readValueRole = Qt::UserRole; // column 1: the value last read or written

QAction *makeAction(const QString &name, const QString &caption, QWidget *parent)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(name);
    // Keys reach the page's actions while the focus is inside the page, and
    // from the main window otherwise.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return action;
}

void logLine(const QString &text)
{
    if (LogData)
        LogData->Add(text);
}

TDBInfo *currentDBInfo()
{
    return ConfigData ? ConfigData->GetDBInfo(ConfigData->ActiveDB) : nullptr;
}

} // namespace

TGeneratorsSetForm::TGeneratorsSetForm(QWidget *parent)
    : TCustomHMessageForm(parent)
    , GroupBox1(new QGroupBox(this))
    , lvwItems(new QTreeWidget(GroupBox1))
    , Label1(new QLabel(u"Значение"_s, GroupBox1))
    , sedValue(new TInt64SpinEdit(GroupBox1))
    , btnEdit(new QPushButton(GroupBox1))
    , btnCancel(new QPushButton(GroupBox1))
    , btnRefresh(new QPushButton(this))
    , btnOK(new QPushButton(this))
    , actChange(makeAction(u"actChange"_s, u"Изменить"_s, this))
    , actCancel(makeAction(u"actCancel"_s, u"Отменить"_s, this))
    , actRefresh(makeAction(u"actRefresh"_s, u"Обновить"_s, this))
    , actOK(makeAction(u"actOK"_s, QString(), this))
{
    setObjectName(u"GeneratorsSetForm"_s);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    lvwItems->setObjectName(u"lvwItems"_s);
    Label1->setObjectName(u"Label1"_s);
    sedValue->setObjectName(u"sedValue"_s);
    btnEdit->setObjectName(u"btnEdit"_s);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnRefresh->setObjectName(u"btnRefresh"_s);
    btnOK->setObjectName(u"btnOK"_s);
    resize(395, 235);

    // A read-only report: whole rows selected, the selection kept visible
    // without the focus, headers that do not sort.
    lvwItems->setColumnCount(2);
    lvwItems->setHeaderLabels({u"Описание"_s, u"Значение"_s});
    lvwItems->setRootIsDecorated(false);
    lvwItems->setItemsExpandable(false);
    lvwItems->setSelectionMode(QAbstractItemView::SingleSelection);
    lvwItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvwItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwItems->setSortingEnabled(false);
    QHeaderView *header = lvwItems->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    // The text of the widest value with the cell's margins on both sides.
    header->resizeSection(
        1, qMax(valueColumnWidth, lvwItems->fontMetrics().horizontalAdvance(widestValue) +
                                      4 * lvwItems->style()->pixelMetric(
                                              QStyle::PM_FocusFrameHMargin, nullptr, lvwItems) +
                                      8));
    lvwItems->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    QPalette listPalette = lvwItems->palette();
    listPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         listPalette.color(QPalette::Active, QPalette::Highlight));
    listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         listPalette.color(QPalette::Active, QPalette::HighlightedText));
    lvwItems->setPalette(listPalette);

    // The value column of the editor, on the right of the list.
    auto *editor = new QVBoxLayout;
    editor->addWidget(Label1);
    editor->addWidget(sedValue);
    editor->addWidget(btnEdit);
    editor->addWidget(btnCancel);
    editor->addStretch();
    auto *groupLayout = new QHBoxLayout(GroupBox1);
    groupLayout->addWidget(lvwItems, 1);
    groupLayout->addLayout(editor);
    Label1->setBuddy(sedValue);

    LayOutPage(GroupBox1, PageLook::buttonRow({btnRefresh}, {btnOK}));

    actChange->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    actCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    actRefresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addActions({actChange, actCancel, actRefresh, actOK});

    const QList<std::pair<QPushButton *, QAction *>> bound = {
        {btnEdit, actChange}, {btnCancel, actCancel}, {btnRefresh, actRefresh}, {btnOK, actOK}};
    for (const auto &[button, action] : bound) {
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::changed, this, &TGeneratorsSetForm::UpdateButtons);
    }
    connect(actChange, &QAction::triggered, this, &TGeneratorsSetForm::actApplyExecute);
    connect(actCancel, &QAction::triggered, this, &TGeneratorsSetForm::actCancelExecute);
    connect(actRefresh, &QAction::triggered, this, &TGeneratorsSetForm::RefreshGenerators);
    connect(actOK, &QAction::triggered, this, &TGeneratorsSetForm::actOKExecute);
    connect(lvwItems, &QTreeWidget::itemSelectionChanged, this,
            &TGeneratorsSetForm::lvwItemsChange);
    connect(sedValue, &TInt64SpinEdit::valueChanged, this, &TGeneratorsSetForm::sedValueChange);

    // Both ways once, so that every action ends in its idle state.
    m_editState = false;
    SetEditState(true);
    SetEditState(false);
    // Nothing to change before a row is chosen.
    sedValue->setEnabled(false);
    UpdateButtons();
    setFocusProxy(btnOK);
}

TGeneratorsSetForm::~TGeneratorsSetForm()
{
    // The children go after this part of the object: the list dropping its
    // rows must not reach the handlers here any more.
    lvwItems->disconnect(this);
    sedValue->disconnect(this);
    for (QAction *action : {actChange, actCancel, actRefresh, actOK})
        action->disconnect(this);
}

void TGeneratorsSetForm::SetOKCaption(const QString &caption)
{
    actOK->setText(caption);
}

QString TGeneratorsSetForm::GetOKCaption() const
{
    return actOK->text();
}

void TGeneratorsSetForm::SetEditState(bool value)
{
    if (value == m_editState)
        return;
    m_editState = value;
    actRefresh->setEnabled(!value);
    actOK->setEnabled(!value);
    actChange->setEnabled(value);
    actCancel->setEnabled(value);
}

bool TGeneratorsSetForm::LoadGenerators(KeyedList *list)
{
    if (!list || !DBData)
        return false;
    const TDBInfo *info = currentDBInfo();
    if (!info)
        return false;
    QString password;
    try {
        password = info->GetPassword();
    } catch (const std::exception &e) {
        // As a refused connection: the list stays empty, and the box says why.
        logLine(QString::fromUtf8(e.what()));
        Platform::messageBox(WithReason(Msg(20), u"Пароль в файле настроек поврежден: "_s +
                                                     FailureReason(e)),
                             Platform::applicationTitle(), Platform::MbIconError);
        return false;
    }
    // The values are read on this thread: a server that stops answering
    // after the connect is given up (its connection shut) within the bound.
    const ServerWatch::TWatch watch(ServerWatch::serviceManagerOf(info->GetDatabaseName()),
                                    u"SYSDBA"_s, password);
    if (!DBData->Connect(info->GetDatabaseName(), u"SYSDBA"_s, password, info->Dialect,
                         info->CharSet))
        return false;

    TIBTransaction *transaction = DBData->IBTransaction;
    TIBDataSet *query = DBData->IBDataSet;
    try {
        if (transaction->InTransaction())
            transaction->Commit();
        transaction->StartTransaction();
        // A client of dialect 1 gets GEN_ID cut to 32 bits: values are read
        // in dialect 3, whatever the database's own dialect.
        DBData->IBDatabase->SetSQLDialect(3);
        const int dialect = DBData->IBDatabase->SQLDialect();
        query->Close();
        query->SetSelectSQL(SqlNames::userGenerators());
        query->Open();
        query->FetchAll();
        for (query->First(); !query->Eof(); query->Next())
            list->add(query->FieldByName(u"RDB$GENERATOR_NAME"_s).AsString().trimmed() + u'=');
        const qsizetype first = list->count() - query->RecordCount();
        for (qsizetype i = first; i < list->count(); ++i) {
            query->Close();
            query->SetSelectSQL(SqlNames::generatorValue(list->nameAt(i), dialect));
            query->Open();
            list->setValueAt(i, query->Fields(0).AsString().trimmed());
        }
        query->Close();
        if (transaction->InTransaction())
            transaction->Commit();
        DBData->IBDatabase->Close();
        return true;
    } catch (const std::exception &e) {
        try {
            query->Close();
            if (transaction->InTransaction())
                transaction->Rollback();
        } catch (const std::exception &) {
            // The connection is going anyway; the server ends what is left.
        }
        logLine(QString::fromUtf8(e.what()));
        // Not left open: an idle attachment would stand in the way of
        // operations that need the database to themselves.
        DBData->IBDatabase->Close();
        // The page stays empty: the box says why, when the server went silent.
        if (const QString silence = ServerWatch::silence(watch.key()); !silence.isEmpty()) {
            logLine(silence);
            Platform::messageBox(silence, Platform::applicationTitle(), Platform::MbIconError);
        }
        return false;
    }
}

void TGeneratorsSetForm::RefreshGenerators()
{
    const QSignalBlocker quiet(sedValue); // showing a value starts no edit
    sedValue->setValue(0);
    lvwItems->clear();
    sedValue->setEnabled(false);
    try {
        KeyedList values;
        if (!LoadGenerators(&values))
            return;
        const TDBInfo *info = currentDBInfo();
        if (!info)
            return;
        for (const auto &[name, description] : info->Generators) {
            // Spelt exactly so: "g_case" and G_CASE are two generators.
            qsizetype index = -1;
            for (qsizetype i = 0; i < values.count() && index < 0; ++i) {
                if (values.nameAt(i) == name)
                    index = i;
            }
            if (index < 0)
                continue; // configured, but the database has no such generator
            const QString value = values.valueAt(index);
            auto *row = new QTreeWidgetItem(lvwItems, {description, value});
            row->setData(0, generatorRole, name);
            row->setData(1, readValueRole, value);
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        }
    } catch (const std::bad_alloc &) {
        logLine(Msg(102));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8(e.what()));
    }
}

QString TGeneratorsSetForm::RowGenerator(const QTreeWidgetItem *row)
{
    return row ? row->data(0, generatorRole).toString() : QString();
}

bool TGeneratorsSetForm::RowChanged(const QTreeWidgetItem *row)
{
    if (!row)
        return false;
    const QVariant read = row->data(1, readValueRole);
    return !read.isValid() || row->text(1) != read.toString();
}

void TGeneratorsSetForm::RowsWritten()
{
    for (int i = 0; i < lvwItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lvwItems->topLevelItem(i);
        row->setData(1, readValueRole, row->text(1));
    }
}

void TGeneratorsSetForm::ShowSelectedValue()
{
    const QList<QTreeWidgetItem *> selected = lvwItems->selectedItems();
    if (!selected.isEmpty()) {
        const QSignalBlocker quiet(sedValue);
        qint64 value = 0;
        if (!TInt64SpinEdit::parse(selected.first()->text(1), &value))
            value = 0;
        sedValue->setValue(value);
    }
    sedValue->setEnabled(lvwItems->topLevelItemCount() > 0 && !selected.isEmpty());
}

void TGeneratorsSetForm::lvwItemsChange()
{
    // A value typed for another row and not applied is dropped from the
    // spin box, but the edit state stays until Change or Cancel.
    ShowSelectedValue();
}

void TGeneratorsSetForm::sedValueChange()
{
    SetEditState(true);
}

void TGeneratorsSetForm::actApplyExecute()
{
    // Without a selected row there is nowhere to put the value; the edit ends.
    const QList<QTreeWidgetItem *> selected = lvwItems->selectedItems();
    if (!selected.isEmpty()) {
        qint64 value = 0;
        if (!sedValue->textValue(&value)) {
            // Nothing is cut or guessed: the row keeps its value, and the
            // text stays for the user to mend.
            Platform::messageBox(u"Значение генератора должно быть целым числом от %1 до %2."_s.arg(
                                     QString::number(TInt64SpinEdit::minimum()),
                                     QString::number(TInt64SpinEdit::maximum())),
                                 Platform::applicationTitle(), Platform::MbIconError);
            sedValue->setFocus();
            return;
        }
        selected.first()->setText(1, QString::number(value));
    }
    SetEditState(false);
}

void TGeneratorsSetForm::actCancelExecute()
{
    SetEditState(false);
    ShowSelectedValue();
}

void TGeneratorsSetForm::actOKExecute()
{
    ConfirmFromControl([this](bool running) { actOK->setVisible(!running); });
}

void TGeneratorsSetForm::HideOKOnRunChanged(bool value)
{
    if (!value)
        actOK->setVisible(true);
}

void TGeneratorsSetForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TGeneratorsSetForm::FormClose()
{
    actOK->setVisible(true);
}

void TGeneratorsSetForm::UpdateButtons()
{
    const QList<std::pair<QPushButton *, QAction *>> bound = {
        {btnEdit, actChange}, {btnCancel, actCancel}, {btnRefresh, actRefresh}, {btnOK, actOK}};
    for (const auto &[button, action] : bound) {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    }
}
