/*
 * Shows name/value entries in a two-column tree view and mirrors them in a KeyedList of
 * "name=value" lines, with edit, delete and select-all actions that the host triggers through
 * aclValueEditor. Each change updates both the list and the rows, then calls SetModified(true),
 * which fires OnChange. ValueEditDelegate sends an in-place edit to lvwItemsEdited instead of into
 * the model, so a refused text leaves the row as it was and a warning is queued for after the
 * editor closes. The destructor clears OnChange, disconnects the view and detaches the delegate,
 * so an edit committed during teardown reaches nothing.
 */
#include "valueseditorform.h"

#include "actionlist.h"

#include "common/messages.h"
#include "config/storabletext.h"
#include "platform/elide_gui.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace {

// Column 0 holds the value and column 1 the name. The value column stretches; the name column has
// a fixed width.
constexpr int ValueColumn = 0;
constexpr int NameColumn = 1;

// Only the value can be edited in place, and the end of an edit goes to the
// form, which keeps the list and the row in step, instead of into the model.
class ValueEditDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ValueEditDelegate(TValuesEditorForm *form, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_form(form)
    {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // Returning no editor keeps the name column read-only, even though AppendRow marks every
        // row as editable.
        if (index.column() != ValueColumn)
            return nullptr;
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A longer text is refused when the edit ends, never cut.
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }

    // The model argument is ignored: the text goes to the form, which decides whether the row
    // changes. Only top-level rows are passed on, and nothing is passed once Detach has cleared
    // m_form.
    void setModelData(QWidget *editor, QAbstractItemModel *,
                      const QModelIndex &index) const override
    {
        const auto *edit = qobject_cast<QLineEdit *>(editor);
        if (m_form && edit && !index.parent().isValid())
            m_form->lvwItemsEdited(index.row(), edit->text());
    }

    // The form is going: an edit still open is dropped, not committed.
    void Detach() { m_form = nullptr; }

private:
    // Not owned. The delegate is a child of the view, so it can outlive the form's destructor
    // body; Detach clears this pointer before that happens.
    TValuesEditorForm *m_form;
};

} // namespace

TValuesEditorForm::TValuesEditorForm(QWidget *parent)
    : QWidget(parent)
    , lbHeaderTable(new QLabel(this))
    , lvwItems(new QTreeWidget(this))
    , btnChangeItem(new QPushButton(this))
    , btnDeleteItem(new QPushButton(this))
    , btnRefreshItems(new QPushButton(u"Обновить"_s, this))
    , aclValueEditor(new TActionList(this))
    , actEditItem(aclValueEditor->AddAction(u"actEditItem"_s, u"Изменить"_s,
                                            QKeySequence(Qt::CTRL | Qt::Key_Insert), false))
    , actDeleteItem(aclValueEditor->AddAction(u"actDeleteItem"_s, u"Удалить"_s,
                                              QKeySequence(Qt::CTRL | Qt::Key_Delete), false))
    , actSelectAllItems(aclValueEditor->AddAction(u"actSelectAllItems"_s, u"Выбрать все"_s,
                                                  QKeySequence(Qt::CTRL | Qt::Key_A), true))
{
    setObjectName(u"ValuesEditorForm"_s);
    lbHeaderTable->setObjectName(u"lbHeaderTable"_s);
    lvwItems->setObjectName(u"lvwItems"_s);
    btnChangeItem->setObjectName(u"btnChangeItem"_s);
    btnDeleteItem->setObjectName(u"btnDeleteItem"_s);
    btnRefreshItems->setObjectName(u"btnRefreshItems"_s);
    aclValueEditor->setObjectName(u"aclValueEditor"_s);
    setMinimumSize(367, 309);

    lvwItems->setColumnCount(2);
    // The captions start empty; SetNameColumnCaption and SetValueColumnCaption fill them in.
    lvwItems->setHeaderLabels({QString(), QString()});
    lvwItems->setRootIsDecorated(false);
    lvwItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvwItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    // An edit starts from a click on a row that is already selected, from the platform's edit key,
    // or from EditItem. A double-click does not start one.
    lvwItems->setEditTriggers(QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed);
    // The view owns the delegate and deletes it along with itself.
    lvwItems->setItemDelegate(new ValueEditDelegate(this, lvwItems));
    QHeaderView *header = lvwItems->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    // The value column takes all the spare width. The name column stays 93 pixels wide, and longer
    // names are elided.
    header->setSectionResizeMode(ValueColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(NameColumn, QHeaderView::Fixed);
    header->resizeSection(NameColumn, 93);
    // A name wider than its column shows whole as a tooltip.
    Platform::elideWithToolTips(lvwItems, Qt::ElideRight);

    // With auto-default off, a focused button does not become the default button, so it does not
    // take Enter.
    for (QPushButton *button : {btnChangeItem, btnDeleteItem, btnRefreshItems})
        button->setAutoDefault(false);
    BindButton(btnChangeItem, actEditItem);
    BindButton(btnDeleteItem, actDeleteItem);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnChangeItem);
    buttons->addWidget(btnDeleteItem);
    buttons->addStretch();
    buttons->addWidget(btnRefreshItems);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbHeaderTable);
    layout->addWidget(lvwItems, 1);
    layout->addLayout(buttons);

    connect(actEditItem, &QAction::triggered, this, &TValuesEditorForm::EditItem);
    connect(actDeleteItem, &QAction::triggered, this, &TValuesEditorForm::DeleteItem);
    connect(actSelectAllItems, &QAction::triggered, this, &TValuesEditorForm::SelectAllItems);
    connect(btnRefreshItems, &QPushButton::clicked, this, &TValuesEditorForm::RefreshTablesList);
    // Each change of selection updates which actions are enabled (see lvwItemsChange).
    connect(lvwItems, &QTreeWidget::itemSelectionChanged, this, &TValuesEditorForm::lvwItemsChange);
}

TValuesEditorForm::~TValuesEditorForm()
{
    // An in-place edit still open is committed when the view goes; by then
    // neither the host nor this editor may hear of it.
    OnChange = nullptr;
    // Disconnecting stops itemSelectionChanged from reaching lvwItemsChange while the rows are
    // torn down.
    disconnect(lvwItems, nullptr, this, nullptr);
    // After Detach, setModelData drops the edit, so lvwItemsEdited is never called on a form that
    // is being destroyed.
    if (auto *delegate = qobject_cast<ValueEditDelegate *>(lvwItems->itemDelegate()))
        delegate->Detach();
}

// Each caption setter returns early when the text is unchanged, so repeated calls leave the
// widgets alone.
void TValuesEditorForm::SetHeader(const QString &text)
{
    if (text == FHeader)
        return;
    FHeader = text;
    lbHeaderTable->setText(text);
}

void TValuesEditorForm::SetNameColumnCaption(const QString &text)
{
    if (text == FNameCaption)
        return;
    FNameCaption = text;
    lvwItems->headerItem()->setText(NameColumn, text);
}

void TValuesEditorForm::SetValueColumnCaption(const QString &text)
{
    if (text == FValueCaption)
        return;
    FValueCaption = text;
    lvwItems->headerItem()->setText(ValueColumn, text);
}

// Only true notifies, and it notifies on every call, even when the flag is already set. Clearing
// the flag, as closeEvent does, is silent.
void TValuesEditorForm::SetModified(bool value)
{
    FModified = value;
    if (value && OnChange)
        OnChange(this);
}

void TValuesEditorForm::FillList()
{}

// Every row gets the editable flag; the delegate limits editing to the value column.
QTreeWidgetItem *TValuesEditorForm::AppendRow(const QString &name, const QString &value)
{
    auto *item = new QTreeWidgetItem;
    item->setText(ValueColumn, value);
    item->setText(NameColumn, name);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    lvwItems->addTopLevelItem(item);
    return item;
}

// Searches from the top and returns the first row whose name matches exactly. With duplicate names
// the earlier row wins, as the list's lookup does.
QTreeWidgetItem *TValuesEditorForm::FindRowByName(const QString &name) const
{
    for (int i = 0; i < lvwItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lvwItems->topLevelItem(i);
        if (item->text(NameColumn) == name)
            return item;
    }
    return nullptr;
}

bool TValuesEditorForm::AddItem(const QString &name, const QString &value)
{
    if (name.isEmpty())
        return false;
    const qsizetype line = FItems.addPair(name, value);
    // The line is added before the row, so if creating the row throws bad_alloc, removing index
    // `line` leaves the list and the view as they were.
    try {
        AppendRow(name, value);
    } catch (const std::bad_alloc &) {
        FItems.removeAt(line);
        return false;
    }
    SetModified(true);
    return true;
}

bool TValuesEditorForm::DeleteItemByName(const QString &name)
{
    if (name.isEmpty())
        return false;
    const qsizetype line = FItems.indexOfExactName(name);
    QTreeWidgetItem *row = FindRowByName(name);
    // Both lookups happen before anything is removed, so a name found in only the list or only the
    // view changes nothing.
    if (line < 0 || !row)
        return false;
    delete row;
    FItems.removeAt(line);
    SetModified(true);
    return true;
}

// Reports a change even when both were already empty.
void TValuesEditorForm::ClearItems()
{
    lvwItems->clear();
    FItems.clear();
    SetModified(true);
}

QString TValuesEditorForm::GetItemName(int position) const
{
    // Positions index the list's lines, not the view's rows; a position out of range gives an
    // empty string.
    if (position < 0 || position >= FItems.count())
        return {};
    return FItems.nameAt(position);
}

QString TValuesEditorForm::GetItemValue(const QString &name) const
{
    const qsizetype line = FItems.indexOfExactName(name);
    return line < 0 ? QString() : FItems.valueAt(line);
}

bool TValuesEditorForm::RenameItem(int position, const QString &name)
{
    if (position < 0 || position >= FItems.count() || name.isEmpty())
        return false;
    // The row is looked up by the old name before the line is rewritten.
    QTreeWidgetItem *row = FindRowByName(FItems.nameAt(position));
    if (row)
        row->setText(NameColumn, name);
    // The line is rebuilt as name=value. For example, "T1=old" at position 2 renamed to T2 becomes
    // "T2=old".
    FItems.setAt(position, name + u'=' + FItems.valueAt(position));
    SetModified(true);
    return true;
}

void TValuesEditorForm::EditItem()
{
    QTreeWidgetItem *row = lvwItems->currentItem();
    // Requires a current row that is also selected, so Ctrl+Ins does nothing after the row has
    // been deselected.
    if (lvwItems->topLevelItemCount() == 0 || !row || !row->isSelected())
        return;
    lvwItems->scrollToItem(row, QAbstractItemView::EnsureVisible);
    lvwItems->editItem(row, ValueColumn);
    // Reported at the start: the host learns of the edit whether or not the
    // text then changes.
    SetModified(true);
}

void TValuesEditorForm::lvwItemsEdited(int row, const QString &text)
{
    QTreeWidgetItem *item = lvwItems->topLevelItem(row);
    if (!item)
        return;
    const QString name = item->text(NameColumn);
    // A row without a name is never written to the list.
    if (name.isEmpty())
        return;
    // A described entry becomes an element of the settings file: a name the
    // file cannot hold gets no description, nor does a text it cannot hold.
    // Said once the edit has closed; the row keeps what it had.
    QString refusal;
    // Checks run in order: the name only when the text is non-empty, so clearing a description
    // under an unstorable name is allowed; then the characters of the text; then its length
    // against MaxTextLength.
    if (!text.isEmpty() && !StorableText::isName(name))
        refusal = StorableText::nameRefusal(name);
    else if (!StorableText::isText(text))
        refusal = StorableText::textRefusal(FValueCaption, text);
    else if (text.size() > StorableText::MaxTextLength)
        refusal = StorableText::lengthRefusal(FValueCaption, text.size());
    if (!refusal.isEmpty()) {
        // Queued so that the message box opens after the delegate's commit has returned and the
        // editor has closed.
        QMetaObject::invokeMethod(
            this,
            [this, refusal] {
                Platform::messageBox(refusal, windowTitle(), Platform::MbIconWarning);
            },
            Qt::QueuedConnection);
        return;
    }
    // A cleared description keeps its line, with an empty value, and its row.
    const qsizetype line = FItems.indexOfExactName(name);
    // The first line of that name receives the text; a row whose name has no line gets a new line
    // appended.
    if (line >= 0)
        FItems.setValueAt(line, text);
    else
        FItems.addPair(name, text);
    item->setText(ValueColumn, text);
    SetModified(true);
}

void TValuesEditorForm::DeleteItem()
{
    QList<QTreeWidgetItem *> selected;
    // Selected rows are collected first, so deleting them does not shift the indices still being
    // walked.
    for (int i = 0; i < lvwItems->topLevelItemCount(); ++i) {
        if (lvwItems->topLevelItem(i)->isSelected())
            selected.append(lvwItems->topLevelItem(i));
    }
    // Only a selection of more than one row asks for confirmation with Msg(82); a single row is
    // deleted at once.
    if (selected.size() > 1 &&
        Platform::messageBox(Msg(82), windowTitle(),
                             Platform::MbOkCancel | Platform::MbIconQuestion) != Platform::IdOk)
        return;
    for (QTreeWidgetItem *row : std::as_const(selected)) {
        // Each row removes the first line of its name, so duplicate names pair rows with lines in
        // order.
        const qsizetype line = FItems.indexOfExactName(row->text(NameColumn));
        if (line >= 0)
            FItems.removeAt(line);
        delete row;
    }
    // Reports a change even when nothing was selected.
    SetModified(true);
}

void TValuesEditorForm::SelectAllItems()
{
    lvwItems->selectAll();
}

void TValuesEditorForm::RefreshTablesList()
{
    // Reloads through the subclass's FillList and reports a change whatever the outcome.
    FillList();
    SetModified(true);
}

void TValuesEditorForm::lvwItemsChange()
{
    // Delete needs at least one selected row, edit exactly one. For example, three selected rows
    // enable only delete.
    const int selected = int(lvwItems->selectedItems().size());
    actDeleteItem->setEnabled(selected > 0);
    actEditItem->setEnabled(selected == 1);
}

void TValuesEditorForm::closeEvent(QCloseEvent *event)
{
    // The flag is cleared silently before closing, so closing does not fire OnChange.
    SetModified(false);
    QWidget::closeEvent(event);
}

#include "valueseditorform.moc"
