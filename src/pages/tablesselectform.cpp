/*
 * Builds the table-clearing page: the message and a check list in GroupBox1, select and unselect
 * buttons, and OK. Each button only triggers its action. Model signals run ActionListUpdate and
 * ItemsChekedListClickCheck, which enable the actions, and each action's changed signal runs
 * UpdateButtons, which passes that state to the buttons and also follows m_running. Apply calls
 * ConfirmFromControl, whose callback sets m_running. The destructor cuts these connections before
 * the children are destroyed.
 */
#include "tablesselectform.h"

#include "pagelook.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// The action is a child of `parent`, which deletes it.
QAction *makeAction(const QString &name, const QString &caption, QWidget *parent)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(name);
    return action;
}

} // namespace

TTablesSelectForm::TTablesSelectForm(QWidget *parent)
    : TCustomHMMessageForm(parent)
    , GroupBox1(new QGroupBox(this))
    , ItemsChekedList(new QListWidget(GroupBox1))
    , btnSelectAll(new QPushButton(this))
    , btnUnselectAll(new QPushButton(this))
    , btnOK(new QPushButton(this))
    , actSelectAll(makeAction(u"actSelectAll"_s, u"Выбрать все"_s, this))
    , actUnselectAll(makeAction(u"actUnselectAll"_s, u"Отменить все"_s, this))
    , actApply(makeAction(u"actApply"_s, QString(), this))
{
    setObjectName(u"TablesSelectForm"_s);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    ItemsChekedList->setObjectName(u"ItemsChekedList"_s);
    btnSelectAll->setObjectName(u"btnSelectAll"_s);
    btnUnselectAll->setObjectName(u"btnUnselectAll"_s);
    btnOK->setObjectName(u"btnOK"_s);
    resize(395, 235);

    // Without wrapping and at a fixed height, long report lines scroll instead of pushing the list
    // down.
    redMessage->setLineWrapMode(QTextEdit::NoWrap);
    redMessage->setFixedHeight(73);

    // The message covers the note itself: the group box stays for the list.
    auto *groupLayout = new QVBoxLayout(GroupBox1);
    groupLayout->addLayout(MessageCell(redMessage));
    groupLayout->addWidget(ItemsChekedList, 1);
    LayOutPage(GroupBox1, PageLook::buttonRow({btnSelectAll, btnUnselectAll}, {btnOK}));

    addActions({actSelectAll, actUnselectAll, actApply});
    actApply->setEnabled(false);
    // The select buttons copy their captions from the actions; btnOK keeps its own, set through
    // SetOKCaption.
    btnSelectAll->setText(actSelectAll->text());
    btnUnselectAll->setText(actUnselectAll->text());
    // setEnabled on an action emits changed, so the buttons follow every enable change.
    for (QAction *action : {actSelectAll, actUnselectAll, actApply})
        connect(action, &QAction::changed, this, &TTablesSelectForm::UpdateButtons);
    connect(btnSelectAll, &QPushButton::clicked, actSelectAll, &QAction::trigger);
    connect(btnUnselectAll, &QPushButton::clicked, actUnselectAll, &QAction::trigger);
    connect(btnOK, &QPushButton::clicked, actApply, &QAction::trigger);
    connect(actSelectAll, &QAction::triggered, this, [this] { SetAllChecked(true); });
    connect(actUnselectAll, &QAction::triggered, this, [this] { SetAllChecked(false); });
    connect(actApply, &QAction::triggered, this, &TTablesSelectForm::actAllpyExecute);

    const QAbstractItemModel *model = ItemsChekedList->model();
    // Whoever changes the list or its ticks (the user, select all, a refill,
    // the report after a run), the buttons follow it.
    connect(model, &QAbstractItemModel::rowsInserted, this, &TTablesSelectForm::ActionListUpdate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TTablesSelectForm::ActionListUpdate);
    connect(model, &QAbstractItemModel::modelReset, this, &TTablesSelectForm::ActionListUpdate);
    // Covers every tick change: the user's clicks, SetAllChecked and the owner's own changes.
    connect(model, &QAbstractItemModel::dataChanged, this,
            &TTablesSelectForm::ItemsChekedListClickCheck);
    // The signals fire only on later changes, so the state is computed once here. UpdateButtons
    // runs as well because actApply stays disabled with an empty list, emits no changed, and btnOK
    // would otherwise keep its default state.
    ActionListUpdate();
    UpdateButtons();

    setFocusProxy(ItemsChekedList);
}

TTablesSelectForm::~TTablesSelectForm()
{
    // The children go after this part of the object: the list emptying its
    // model must not reach the handlers here any more.
    ItemsChekedList->model()->disconnect(this);
    // The actions are children too, so their changed signals must not reach UpdateButtons during
    // destruction either.
    for (QAction *action : {actSelectAll, actUnselectAll, actApply})
        action->disconnect(this);
}

void TTablesSelectForm::SetOKCaption(const QString &caption)
{
    btnOK->setText(caption);
}

QString TTablesSelectForm::GetOKCaption() const
{
    return btnOK->text();
}

void TTablesSelectForm::AddItem(const QString &text, const QString &table)
{
    // The check flag is added explicitly; starting unticked keeps a new item from enabling Apply.
    auto *item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, table);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    ItemsChekedList->addItem(item);
}

QString TTablesSelectForm::ItemTable(const QListWidgetItem *item)
{
    // A null item gives an empty string.
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void TTablesSelectForm::SetAllChecked(bool value)
{
    for (int i = 0; i < ItemsChekedList->count(); ++i)
        ItemsChekedList->item(i)->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    // Called directly as well, because an empty list emits no dataChanged.
    ItemsChekedListClickCheck();
}

void TTablesSelectForm::AddMessageLines(const QStringList &lines)
{
    // Each line goes into a new block after the end, so the first line never joins the message's
    // last line.
    QTextCursor cursor(redMessage->document());
    cursor.movePosition(QTextCursor::End);
    for (const QString &line : lines) {
        cursor.insertBlock();
        cursor.insertText(line);
    }
}

void TTablesSelectForm::ActionListUpdate()
{
    const bool any = ItemsChekedList->count() > 0;
    actSelectAll->setEnabled(any);
    actUnselectAll->setEnabled(any);
    ItemsChekedListClickCheck();
}

void TTablesSelectForm::ItemsChekedListClickCheck()
{
    bool any = false;
    // The loop stops at the first ticked item.
    for (int i = 0; i < ItemsChekedList->count() && !any; ++i)
        any = ItemsChekedList->item(i)->checkState() == Qt::Checked;
    actApply->setEnabled(any);
}

void TTablesSelectForm::HideOKOnRunChanged(bool value)
{
    // Only false is acted on; true leaves the button as it is.
    if (!value)
        btnOK->setVisible(true);
}

void TTablesSelectForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TTablesSelectForm::actAllpyExecute()
{
    // The callback's running flag drives SetRunning, which hides OK and locks the select buttons
    // during the run.
    ConfirmFromControl([this](bool running) { SetRunning(running); });
}

void TTablesSelectForm::FormClose()
{
    SetRunning(false);
}

void TTablesSelectForm::SetRunning(bool running)
{
    // Hidden while running, OK cannot start the clearing a second time.
    btnOK->setVisible(!running);
    m_running = running;
    UpdateButtons();
}

void TTablesSelectForm::UpdateButtons()
{
    btnSelectAll->setEnabled(actSelectAll->isEnabled() && !m_running);
    btnUnselectAll->setEnabled(actUnselectAll->isEnabled() && !m_running);
    // OK follows actApply alone; m_running matters only to the select buttons.
    btnOK->setEnabled(actApply->isEnabled());
}
