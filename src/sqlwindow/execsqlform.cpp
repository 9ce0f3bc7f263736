// The SQL window's components, its binding to the data set, and the two
// histories of texts run.
#include "execsqlform.h"

#include "datasetmodel.h"
#include "dbgrid.h"
#include "updown.h"

#include "common/racecheck.h"
#include "config/logdata.h"
#include "db/dbdata.h"
#include "db/prreportform.h"
#include "dbclient/ibdatabase.h"
#include "dbclient/ibdataset.h"
#include "dbclient/ibsqlparser.h"
#include "dbclient/ibtransaction.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString formCaption = u"Выполнение SQL запросов / сценариев"_s;
const QString sqlFilter = u"Файлы SQL|*.sql|Все файлы|*.*"_s;

// Names a component as it is created, so the member initializers can create, parent and name in
// one expression.
template <typename Widget> Widget *named(Widget *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

QAction *makeAction(QObject *parent, const QString &name, const QString &category,
                    const QString &caption)
{
    auto *action = named(new QAction(caption, parent), name);
    action->setProperty("category", category);
    return action;
}

// A button that shows an action: its caption, enabled and visible state, and
// a click runs it.
void bindButton(QPushButton *button, QAction *action)
{
    // Copies caption, enabled and visible state from the action. It runs again on every
    // QAction::changed, so hiding actCheck also hides btnCheck.
    const auto show = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
        button->setVisible(action->isVisible());
    };
    show();
    QObject::connect(action, &QAction::changed, button, show);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

// The key with which the desktop empties a line (Ctrl+U on an X desktop),
// in the editors as in the one-line fields: it empties the cursor's line.
class DeleteLineKey final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Lets every event other than a key press pass untouched, as well as read-only editors and
    // other keys. It selects from the start to the end of the cursor's block and removes it, so
    // the line break stays and the line is left empty. It returns true so the editor does not
    // handle the key as well.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *memo = qobject_cast<QPlainTextEdit *>(watched);
        if (!memo || memo->isReadOnly() ||
            !static_cast<QKeyEvent *>(event)->matches(QKeySequence::DeleteCompleteLine))
            return false;
        QTextCursor cursor = memo->textCursor();
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        memo->setTextCursor(cursor);
        return true;
    }
};

QPlainTextEdit *makeMemo(QWidget *parent, const QString &name)
{
    auto *memo = named(new QPlainTextEdit(parent), name);
    // The filter is a child of the editor and is deleted with it.
    memo->installEventFilter(new DeleteLineKey(memo));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return memo;
}

// "History:", the entry shown out of how many, and the arrows.
QHBoxLayout *historyRow(QLabel *caption, QLabel *counter, TUpDown *upDown)
{
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for "10/10" plus 4 pixels, so the row does not shift as the text changes from
    // "1/3" to "10/10".
    counter->setMinimumWidth(counter->fontMetrics().horizontalAdvance(u"10/10"_s) + 4);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(caption);
    row->addWidget(counter);
    row->addWidget(upDown);
    row->addStretch();
    return row;
}

} // namespace

// Members are initialized in declaration order, so a component used as a parent (tshQuery,
// pnlQueryUp, tshScript) exists before its children. The parentless pages and panels get parents
// when CreateLayout adds them to the tab widget and the splitter.
TExecSQLForm::TExecSQLForm(QWidget *parent)
    : QWidget(parent)
    , lbHeader(named(new QLabel(formCaption, this), u"lbHeader"_s))
    , PageControl(named(new QTabWidget(this), u"PageControl"_s))
    , tshQuery(named(new QWidget, u"tshQuery"_s))
    , Label1(named(new QLabel(u"История:"_s, tshQuery), u"Label1"_s))
    , lblQueryHistory(named(new QLabel(u"10/10"_s, tshQuery), u"lblQueryHistory"_s))
    , udQueryHistory(named(new TUpDown(tshQuery), u"udQueryHistory"_s))
    , pnlQueryMain(named(new QWidget(tshQuery), u"pnlQueryMain"_s))
    , Splitter(named(new QSplitter(Qt::Vertical, pnlQueryMain), u"Splitter"_s))
    , pnlQueryUp(named(new QWidget, u"pnlQueryUp"_s))
    , memQuery(makeMemo(pnlQueryUp, u"memQuery"_s))
    , pnlQueryDown(named(new QWidget, u"pnlQueryDown"_s))
    , DBGrid(named(new TDBGrid(pnlQueryDown), u"DBGrid"_s))
    , tshScript(named(new QWidget, u"tshScript"_s))
    , Label2(named(new QLabel(u"История:"_s, tshScript), u"Label2"_s))
    , lblScriptHistory(named(new QLabel(u"10/10"_s, tshScript), u"lblScriptHistory"_s))
    , udScriptHistory(named(new TUpDown(tshScript), u"udScriptHistory"_s))
    , memScript(makeMemo(tshScript, u"memScript"_s))
    , btnLoad(named(new QPushButton(this), u"btnLoad"_s))
    , btnSave(named(new QPushButton(this), u"btnSave"_s))
    , btnExecute(named(new QPushButton(this), u"btnExecute"_s))
    , btnCheck(named(new QPushButton(this), u"btnCheck"_s))
    , btnCommit(named(new QPushButton(this), u"btnCommit"_s))
    , btnRollback(named(new QPushButton(this), u"btnRollback"_s))
    , DataSource(named(new TDataSetModel(this), u"DataSource"_s))
    , IBSQLParser(named(new TIBSQLParser(this), u"IBSQLParser"_s))
    , actLoad(makeAction(this, u"actLoad"_s, u"File"_s, u"Загрузить"_s))
    , actSave(makeAction(this, u"actSave"_s, u"File"_s, u"Сохранить"_s))
    , actExecute(makeAction(this, u"actExecute"_s, u"SQL"_s, u"Выполнить"_s))
    , actCheck(makeAction(this, u"actCheck"_s, u"SQL"_s, u"Проверить"_s))
    , actCommit(makeAction(this, u"actCommit"_s, u"SQL"_s, u"Применить"_s))
    , actRollback(makeAction(this, u"actRollback"_s, u"SQL"_s, u"Отменить"_s))
    , ActionList{actLoad, actSave, actExecute, actCheck, actCommit, actRollback}
{
    setObjectName(u"ExecSQLForm"_s);
    setWindowTitle(formCaption);
    setMinimumSize(367, 265);
    // Binds each history to its editor, arrows and label, empty and unmodified. This must happen
    // before CreateActions and FormCreate read these fields.
    m_query = {memQuery, udQueryHistory, lblQueryHistory, {}, false};
    m_script = {memScript, udScriptHistory, lblScriptHistory, {}, false};
    CreateLayout();
    CreateActions();
    FormCreate();
}

TExecSQLForm::~TExecSQLForm()
{
    // No event loop any more: the waits here serve the cancels themselves.
    const auto waitForWorker = [this] {
        // With no event loop the cancel timer cannot fire. Each CancelInterval (100 ms) the thread
        // is not done, another cancel is sent by hand.
        while (m_thread && !m_thread->wait(CancelInterval))
            SendCancel();
    };
    if (m_job) {
        // Quiet, so the job's end shows no box. A job still waiting is marked abandoned, and its
        // results are never read.
        m_job->quiet = true;
        {
            const std::lock_guard lock(m_cancelLock);
            m_job->cancelRequested = true;
            if (m_job->phase == Phase::Waiting)
                m_job->abandoned = true;
        }
        waitForWorker();
        // Takes the job back from the worker side once the thread has ended, before the thread and
        // the job are freed.
        RaceCheck::TakeOver(m_job.get());
        m_thread.reset();
        m_job.reset();
    }
    // Workers given up on end within the connection time limit.
    for (QThread *orphan : std::as_const(m_orphans)) {
        // Disconnected first so that nothing the orphan still signals reaches this window while it
        // is being destroyed.
        disconnect(orphan, nullptr, this, nullptr);
        orphan->wait();
        delete orphan;
    }
    m_orphans.clear();
    // Nothing is applied behind the user's back, not even at the end: the
    // connection closes on a worker, which stops a cursor still fetching.
    if (m_ownDatabase && m_database == m_ownDatabase && m_connected) {
        m_job = NewJob(TJob::Kind::End);
        m_job->quiet = true;
        m_job->disconnect = true;
        // Starts in the Waiting phase, before the worker has reached the connection.
        m_job->phase = Phase::Waiting;
        const std::shared_ptr<TJob> job = m_job;
        // The job is handed to the worker before the thread starts. The worker takes it, works,
        // and hands it back; this thread takes it again after the wait.
        RaceCheck::HandOver(job.get());
        m_thread.reset(QThread::create([this, job] {
            RaceCheck::TakeOver(job.get());
            Work(*job);
            RaceCheck::HandOver(job.get());
        }));
        m_thread->start();
        waitForWorker();
        RaceCheck::TakeOver(job.get());
        m_thread.reset();
        m_job.reset();
    }
    if (m_stopper) {
        disconnect(m_stopper, nullptr, this, nullptr);
        m_stopper->wait();
        delete m_stopper;
        m_stopper = nullptr;
    }
    // The model lets go of the data set before the child components, m_ownDataSet among them, are
    // deleted after this body.
    DataSource->SetDataSet(nullptr);
}

void TExecSQLForm::CreateLayout()
{
    // The header looks like the operation pages' headers.
    lbHeader->setFixedHeight(24);
    lbHeader->setAlignment(Qt::AlignCenter);
    lbHeader->setAutoFillBackground(true);
    QPalette headerPalette = lbHeader->palette();
    headerPalette.setColor(QPalette::Window,
                           headerPalette.color(QPalette::Active, QPalette::Highlight));
    headerPalette.setColor(QPalette::WindowText, Qt::white);
    lbHeader->setPalette(headerPalette);
    QFont headerFont = lbHeader->font();
    headerFont.setBold(true);
    lbHeader->setFont(headerFont);

    for (TUpDown *upDown : {udQueryHistory, udScriptHistory}) {
        // Positions are zero-based entry indexes, 0 to 9; the label shows position + 1.
        upDown->SetRange(0, HistorySize - 1);
        upDown->SetPosition(0);
    }

    // The query page: the text above, its rows below.
    auto *upLayout = new QVBoxLayout(pnlQueryUp);
    upLayout->setContentsMargins(0, 0, 0, 0);
    upLayout->addWidget(memQuery);
    DBGrid->setModel(DataSource);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid->setAlternatingRowColors(true);
    // Row height is the font height plus 6 pixels.
    DBGrid->verticalHeader()->setDefaultSectionSize(DBGrid->fontMetrics().height() + 6);
    auto *downLayout = new QVBoxLayout(pnlQueryDown);
    downLayout->setContentsMargins(0, 0, 0, 0);
    downLayout->addWidget(DBGrid);
    Splitter->addWidget(pnlQueryUp);
    Splitter->addWidget(pnlQueryDown);
    Splitter->setHandleWidth(4);
    // Together with the 1-pixel minimum heights, neither pane can be dragged away entirely.
    Splitter->setChildrenCollapsible(false);
    Splitter->setOpaqueResize(true);
    pnlQueryUp->setMinimumHeight(1);
    pnlQueryDown->setMinimumHeight(1);
    auto *mainLayout = new QVBoxLayout(pnlQueryMain);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(Splitter);
    auto *queryLayout = new QVBoxLayout(tshQuery);
    queryLayout->addLayout(historyRow(Label1, lblQueryHistory, udQueryHistory));
    queryLayout->addWidget(pnlQueryMain, 1);

    auto *scriptLayout = new QVBoxLayout(tshScript);
    scriptLayout->addLayout(historyRow(Label2, lblScriptHistory, udScriptHistory));
    scriptLayout->addWidget(memScript, 1);

    PageControl->addTab(tshQuery, u"Запрос"_s);
    PageControl->addTab(tshScript, u"Сценарий"_s);

    // The buttons on the right; the check stands where the run does.
    auto *buttons = new QGridLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(btnLoad, 0, 0);
    buttons->addWidget(btnSave, 1, 0);
    // Rows 2 and 4 are 12-pixel gaps; the stretch in row 7 keeps the buttons at the top.
    buttons->setRowMinimumHeight(2, 12);
    buttons->addWidget(btnExecute, 3, 0);
    // Shares the run button's cell. Since actCheck is hidden, bindButton hides btnCheck and only
    // btnExecute shows.
    buttons->addWidget(btnCheck, 3, 0);
    buttons->setRowMinimumHeight(4, 12);
    buttons->addWidget(btnCommit, 5, 0);
    buttons->addWidget(btnRollback, 6, 0);
    buttons->setRowStretch(7, 1);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(PageControl, 1);
    body->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lbHeader);
    layout->addLayout(body, 1);
}

void TExecSQLForm::CreateActions()
{
    // Ctrl with the main Return key or the keypad Enter key.
    actExecute->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actCheck->setVisible(false); // nothing in the program offers it
    const QList<std::pair<QAction *, void (TExecSQLForm::*)()>> handlers = {
        {actLoad, &TExecSQLForm::actLoadExecute},
        {actSave, &TExecSQLForm::actSaveExecute},
        {actExecute, &TExecSQLForm::actExecuteExecute},
        {actCheck, &TExecSQLForm::actCheckExecute},
        {actCommit, &TExecSQLForm::actCommitExecute},
        {actRollback, &TExecSQLForm::actRollbackExecute},
    };
    for (const auto &[action, handler] : handlers) {
        // A shortcut fires only while the focus is inside this window.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Each trigger goes through RunGuarded, which logs and shows whatever the handler throws.
        connect(action, &QAction::triggered, this, [this, handler] { RunGuarded(handler); });
    }
    // The main window offers keys to these when the page is docked.
    addActions(ActionList);
    bindButton(btnLoad, actLoad);
    bindButton(btnSave, actSave);
    bindButton(btnExecute, actExecute);
    bindButton(btnCheck, actCheck);
    bindButton(btnCommit, actCommit);
    bindButton(btnRollback, actRollback);

    // ShowHistory clears the flag after setPlainText, because that call also emits textChanged.
    connect(memQuery, &QPlainTextEdit::textChanged, this, [this] { m_query.modified = true; });
    connect(memScript, &QPlainTextEdit::textChanged, this, [this] { m_script.modified = true; });
    // The arrows move only when HistoryChanging allows it, and that call also loads the entry.
    udQueryHistory->OnChanging = [this](int position, bool &allow) {
        HistoryChanging(m_query, position, allow);
    };
    udScriptHistory->OnChanging = [this](int position, bool &allow) {
        HistoryChanging(m_script, position, allow);
    };
    connect(DataSource, &TDataSetModel::StateChange, this, &TExecSQLForm::DataSourceStateChange);
    connect(DataSource, &TDataSetModel::MoreWanted, this, &TExecSQLForm::StartGridJob);
    // A copy that reaches a blob cell calls back into the window, which reads the value through
    // ReadBlobForCopy with the copy's remaining length.
    DataSource->SetBlobReader([this](const TDataSetModel::Cell &cell, qsizetype maxLength,
                                     bool *complete, bool *cancelled) {
        return ReadBlobForCopy(cell, maxLength, complete, cancelled);
    });
    connect(DBGrid, &TDBGrid::CopyCut, this, [this](qsizetype length) {
        ShowBox(u"Значения слишком длинные: в буфер обмена скопированы только первые %1 символов."_s
                    .arg(length),
                Platform::MbIconWarning);
    });
    connect(IBSQLParser, &TIBSQLParser::OnError, this, &TExecSQLForm::IBSQLParserError);

    OpenDialog.Mode = Platform::FileDialogMode::Open;
    OpenDialog.Title = u"Загрузить из файла"_s;
    SaveDialog.Mode = Platform::FileDialogMode::Save;
    SaveDialog.Title = u"Сохранить в файл"_s;
    // Both dialogs share the filter and the default extension, and each remembers its own last
    // folder.
    for (Platform::FileDialog *dialog : {&OpenDialog, &SaveDialog}) {
        dialog->Filter = sqlFilter;
        dialog->DefaultExt = u"sql"_s;
        dialog->RememberFolder = true;
    }
    IBSQLParser->SetTerminator(u";"_s);
}

void TExecSQLForm::FormCreate()
{
    // Cleared first so that SetDataSet(m_ownDataSet) below differs from the current data set and
    // is not skipped.
    m_dataSet = nullptr;
    m_database = nullptr;
    m_transaction = nullptr;
    DataSource->SetDataSet(nullptr);
    SetActionsEnabled(true);
    SetTransactionActions(false);
    // Position 0 with no entries shows "0/0".
    for (THistory *history : {&m_query, &m_script})
        ShowHistoryLabel(*history, history->upDown->Position());
    SharedPauseForm();
    // The cancel timer repeats SendCancel until it is stopped. The busy timer fires MarkBusy once.
    m_cancelTimer = new QTimer(this);
    connect(m_cancelTimer, &QTimer::timeout, this, &TExecSQLForm::SendCancel);
    m_busyTimer = new QTimer(this);
    m_busyTimer->setSingleShot(true);
    connect(m_busyTimer, &QTimer::timeout, this, &TExecSQLForm::MarkBusy);
    m_reportForm = new TPrReportForm(this);
    m_reportForm->setObjectName(u"ExecSQLReportForm"_s);

    // The window's own connection: the data module's is used, opened and
    // committed by others. What is pending when the connection closes is
    // rolled back, never committed.
    m_ownDatabase = new TIBDatabase(this);
    m_ownDatabase->setObjectName(u"SQLDatabase"_s);
    m_ownTransaction = new TIBTransaction(this);
    m_ownTransaction->setObjectName(u"SQLTransaction"_s);
    // Read-write and read-committed. With nowait, a lock conflict fails at once instead of waiting
    // for the other transaction.
    m_ownTransaction->SetParams(
        {u"read"_s, u"write"_s, u"read_committed"_s, u"rec_version"_s, u"nowait"_s});
    m_ownTransaction->SetDefaultAction(TIBTransaction::EndAction::Rollback);
    m_ownTransaction->SetDefaultDatabase(m_ownDatabase);
    m_ownDataSet = new TIBDataSet(this);
    m_ownDataSet->setObjectName(u"SQLDataSet"_s);
    m_ownDataSet->SetDatabase(m_ownDatabase);
    m_ownDataSet->SetTransaction(m_ownTransaction);
    // A blob is read when its cell is shown, and only as much as a cell shows.
    m_ownDataSet->SetBlobsOnDemand(true);
    SetDataSet(m_ownDataSet);
}

void TExecSQLForm::SetDataSet(TIBDataSet *dataSet)
{
    // Nothing changes while a job cannot be settled (a run is going on), and binding the same data
    // set again does nothing.
    if (dataSet == m_dataSet || !SettleJob())
        return;
    m_dataSet = dataSet;
    // Work pending on the previous binding is no longer counted, and commit and rollback stay off
    // until a job reports work.
    m_work = false;
    // The connection and transaction state are read from the components as they stand; later, each
    // job's end updates them.
    m_connected = dataSet && dataSet->Database() && dataSet->Database()->Connected();
    m_inTransaction = dataSet && dataSet->Transaction() && dataSet->Transaction()->InTransaction();
    actExecute->setEnabled(dataSet != nullptr);
    SetTransactionActions(false);
    DataSource->SetDataSet(dataSet);
    // Kept as guarded pointers, so they become null if the components are deleted.
    m_database = dataSet ? dataSet->Database() : nullptr;
    m_transaction = dataSet ? dataSet->Transaction() : nullptr;
}

TIBDataSet *TExecSQLForm::DataSet() const
{
    return m_dataSet;
}

TIBDatabase *TExecSQLForm::Database() const
{
    return m_database;
}

TIBTransaction *TExecSQLForm::Transaction() const
{
    return m_transaction;
}

void TExecSQLForm::ResetForm()
{
    // Typed text is never thrown away here: only the grid closes, on a
    // worker (a cursor still fetching is stopped there).
    if ((m_job && m_job->kind == TJob::Kind::Run) || !SettleJob() || !m_dataSet ||
        !m_dataSet->Active())
        return;
    // An End job with no end action and no disconnect: the transaction and connection stay as they
    // are.
    auto job = NewJob(TJob::Kind::End);
    job->quiet = true;
    StartJob(job);
}

void TExecSQLForm::SetTransactionActions(bool value)
{
    actCommit->setEnabled(value);
    actRollback->setEnabled(value);
}

void TExecSQLForm::SetActionsEnabled(bool value)
{
    for (QAction *action : ActionList)
        action->setEnabled(value);
}

QPlainTextEdit *TExecSQLForm::ActiveMemo() const
{
    // Tab 0 is the query and tab 1 the script; with no tab current the index is -1 and the result
    // is null.
    switch (PageControl->currentIndex()) {
    case 0:
        return memQuery;
    case 1:
        return memScript;
    default:
        return nullptr;
    }
}

TExecSQLForm::THistory *TExecSQLForm::HistoryOf(const QPlainTextEdit *memo)
{
    if (memo == memQuery)
        return &m_query;
    if (memo == memScript)
        return &m_script;
    return nullptr;
}

void TExecSQLForm::UpdateTransactionActions()
{
    // Commit and rollback are offered only while work is pending and no job has the actions turned
    // off.
    SetTransactionActions(m_work && !m_busy);
}

void TExecSQLForm::DataSourceStateChange()
{
    // What the grid shows says nothing about what the transaction holds.
    if (m_dataSet)
        UpdateTransactionActions();
}

void TExecSQLForm::ShowQueryHistory(int index)
{
    ShowHistory(m_query, index);
}

void TExecSQLForm::ShowScriptHistory(int index)
{
    ShowHistory(m_script, index);
}

void TExecSQLForm::ShowHistory(THistory &history, int index)
{
    // With 3 entries, only indexes 0 to 2 load a text.
    if (index < 0 || index >= history.entries.size())
        return;
    try {
        history.memo->setPlainText(history.entries.at(index));
        history.memo->document()->setModified(false);
        // A text taken from the history is not new: running it again adds
        // no entry.
        history.modified = false;
    } catch (const std::exception &e) {
        // On failure the arrows are moved to entries.size(). HistoryChanging refuses that
        // position, since it requires newPosition < entries.size().
        if (LogData)
            LogData->Add(QString::fromUtf8(e.what()));
        // A position that the next check refuses.
        history.upDown->SetPosition(int(history.entries.size()));
        Platform::beep();
    }
}

void TExecSQLForm::ShowHistoryLabel(THistory &history, int number)
{
    // For example, "4/10": the entry shown out of how many are kept.
    history.label->setText(u"%1/%2"_s.arg(number).arg(history.entries.size()));
}

void TExecSQLForm::HistoryChanging(THistory &history, int newPosition, bool &allow)
{
    // The position must fall inside the arrows' range and below the entry count. With 3 entries
    // and a range of 0 to 9, position 3 is refused.
    allow = newPosition >= history.upDown->Min() && newPosition < history.entries.size() &&
            newPosition <= history.upDown->Max();
    if (!allow)
        return;
    ShowHistory(history, newPosition);
    ShowHistoryLabel(history, newPosition + 1);
}

void TExecSQLForm::PushHistory(THistory &history)
{
    const QString text = history.memo->toPlainText();
    // With fewer than 10 entries, the text is appended and the arrows point at it. A fourth text
    // gives position 3 and the label "4/4".
    if (history.entries.size() < HistorySize) {
        history.entries.append(text);
        history.upDown->SetPosition(int(history.entries.size()) - 1);
    } else {
        // Full: the oldest text goes, the new one is last. This also holds
        // when the user has stepped back to an earlier entry, so the history
        // never grows beyond what the arrows can reach.
        history.entries.removeFirst();
        history.entries.append(text);
        // When full, the position is always 9 and the label reads "10/10".
        history.upDown->SetPosition(HistorySize - 1);
    }
    ShowHistoryLabel(history, history.upDown->Position() + 1);
}
