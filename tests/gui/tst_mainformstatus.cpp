#include "mainformtest.h"

#include "app/indicatorpanel.h"
#include "common/messages.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>

#include <future>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormTest;

namespace {

// The status bar after a repaint: the indicator's text, the image it drew,
// and the hint over it.
struct Shown
{
    QString text;
    int image = -1;
    QString hint;
};

void moveTo(QWidget *widget, int x)
{
    const QPointF at(x, widget->height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

Shown shown(TMainForm &form)
{
    form.StatusIndicator->grab(); // paints, as the screen would
    moveTo(form.StatusIndicator, 5);
    return {form.StatusIndicatorText(), form.IndicatorImage(), form.StatusBar->toolTip()};
}

class Started
{
public:
    explicit Started(const std::vector<TDBInfo> &databases, bool reachableAtStart)
    {
        settings.write(true, databases);
        form = std::make_unique<Window>();
        reachable = reachableAtStart;
        form->reachable = [this](const TDBInfo &) { return reachable; };
        form->FormCreate();
        form->show();
        // The first check comes once the window is up.
        QTRY_VERIFY(!form->CheckingStatus());
    }

    Settings settings;
    Platform::MessageBoxRecorder boxes;
    std::unique_ptr<Window> form;
    bool reachable = false;
};

// A window whose connection test for "First" waits until the test lets it
// answer, as a server that takes its time; every other description answers
// at once.
class SlowFirstWindow final : public Window
{
public:
    std::shared_ptr<std::promise<bool>> gate = std::make_shared<std::promise<bool>>();

protected:
    std::function<bool(QString *)> ConnectionTest(const TDBInfo &info) override
    {
        if (info.Description != u"First"_s)
            return Window::ConnectionTest(info);
        tested.append(info.Description);
        return [answer = m_answer](QString *) { return answer.get(); };
    }

private:
    const std::shared_future<bool> m_answer = gate->get_future().share();
};

const QString multiUserHint = u"Многопользовательский режим доступа:\nлюбой зарегестрированный на "
                              u"Сервере пользователь\nимеет доступ к базе данных"_s;
const QString exclusiveHint =
    u"Режим монопольного доступа:\nтолько пользователь SYSDBA имеет доступ к базе данных"_s;
const QString unavailableHint = u"База данных недоступна!"_s;

} // namespace

class TestMainFormStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusBar()
    {
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)}, true);
        TMainForm &form = *started.form;
        QCOMPARE(form.StatusPanels.at(0)->text(), u"База данных:"_s);
        QCOMPARE(form.StatusPanels.at(0)->width(), 114);
        QCOMPARE(form.StatusPanels.at(1)->width(), 400);
        QCOMPARE(form.StatusPanels.at(1)->text(), u"Main (127.0.0.1:/data/main.fdb)"_s);
        QCOMPARE(form.StatusPanels.at(2)->text(), u"Статус:"_s);
        QCOMPARE(form.StatusPanels.at(2)->width(), 60);
        QCOMPARE(form.StatusIndicator->width(), 20);
        QVERIFY(!form.StatusBar->isSizeGripEnabled());
    }

    // What the first test at start-up shows, and its hint.
    void startUp_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("hint");
        QTest::newRow("reachable") << true << u"excl_off"_s << 12 << multiUserHint;
        QTest::newRow("unreachable") << false << QString() << 15 << unavailableHint;
    }

    void startUp()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, text);
        QFETCH(int, image);
        QFETCH(QString, hint);
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)}, reachable);
        const Shown now = shown(*started.form);
        QCOMPARE(now.text, text);
        QCOMPARE(now.image, image);
        QCOMPARE(now.hint, hint);
        QVERIFY(started.boxes.boxes().isEmpty());
        QVERIFY(started.form->StatusBar->rect().contains(started.form->IndicatorRect()));
    }

    // Leaving the indicator to the left takes its hint away at once.
    void hintFollowsThePointer()
    {
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)}, true);
        TMainForm &form = *started.form;
        QCOMPARE(shown(form).hint, multiUserHint);
        moveTo(form.StatusPanels.at(1), 10);
        QVERIFY(form.StatusBar->toolTip().isEmpty());
        moveTo(form.StatusIndicator, 3);
        QCOMPARE(form.StatusBar->toolTip(), multiUserHint);
    }

    // A test cannot tell exclusive from multi-user mode: success keeps the
    // exclusive state, failure ends it, and the next success is multi-user.
    void exclusiveState()
    {
        Started started({database(u"Main"_s, u"/data/main.fdb"_s)}, true);
        TMainForm &form = *started.form;
        const TDBInfo *info = form.CurrentDBInfo();
        form.SetDBStatus(info, dbsExclusive);
        QCOMPARE(shown(form).image, 11);
        QCOMPARE(shown(form).hint, exclusiveHint);

        // The answer comes from the test's own thread, then the box.
        const auto test = [&form, &started] {
            const qsizetype before = started.boxes.boxes().size();
            form.actTestConnection->trigger();
            QTRY_COMPARE(started.boxes.boxes().size(), before + 1);
        };
        test();
        QCOMPARE(form.GetDBStatus(info), dbsExclusive);
        QCOMPARE(shown(form).image, 11);
        QCOMPARE(started.boxes.boxes().last().text, u"Соединение установлено."_s);
        QCOMPARE(started.boxes.boxes().last().flags, 0x40u);
        QCOMPARE(started.boxes.boxes().last().caption, u"Торналин"_s);

        started.reachable = false;
        test();
        QCOMPARE(form.GetDBStatus(info), dbsUnavailable);
        QCOMPARE(shown(form).image, 15);
        QCOMPARE(started.boxes.boxes().last().text,
                 u"Соединение НЕ УСТАНОВЛЕНО!\nБаза данных недоступна."_s);
        QCOMPARE(started.boxes.boxes().last().flags, 0x30u);

        started.reachable = true;
        test();
        QCOMPARE(form.GetDBStatus(info), dbsMultiUser);
        QCOMPARE(shown(form).image, 12);
    }

    // Each description keeps its own state while another is current.
    void stateFollowsTheDescription()
    {
        Started started({database(u"First"_s, u"/data/first.fdb"_s),
                         database(u"Second"_s, u"/data/second.fdb"_s)},
                        true);
        TMainForm &form = *started.form;
        form.SetDBStatus(form.CurrentDBInfo(), dbsExclusive);
        form.ChangeActiveDB(form.mmDatabases->actions().at(1));
        QTRY_VERIFY(!form.CheckingStatus());
        QCOMPARE(shown(form).text, u"excl_off"_s);
        form.ChangeActiveDB(form.mmDatabases->actions().at(0));
        QCOMPARE(shown(form).text, u"excl_on"_s);
        QTRY_VERIFY(!form.CheckingStatus());
        QCOMPARE(shown(form).text, u"excl_on"_s);

        // A rebuilt list starts afresh.
        form.ClearDBStatus();
        form.CheckDBStatus(form.CurrentDBInfo());
        QTRY_VERIFY(!form.CheckingStatus());
        QCOMPARE(shown(form).text, u"excl_off"_s);
    }

    // The user changes the database while the check of the first one still
    // waits: the second's answer shows, and the first's, when it comes at
    // last, changes nothing.
    void newerCheckWins()
    {
        Settings settings;
        settings.write(true, {database(u"First"_s, u"/data/first.fdb"_s),
                              database(u"Second"_s, u"/data/second.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        auto form = std::make_unique<SlowFirstWindow>();
        form->reachable = [](const TDBInfo &) { return true; };
        form->FormCreate();
        form->show();
        QTRY_COMPARE(form->tested, QStringList{u"First"_s});
        QVERIFY(form->CheckingStatus());

        // Nothing is known of the first database yet: it does not show as
        // reachable meanwhile.
        QCOMPARE(shown(*form).text, QString());

        form->ChangeActiveDB(form->mmDatabases->actions().at(1));
        QTRY_VERIFY(!form->CheckingStatus());
        QCOMPARE(form->tested, (QStringList{u"First"_s, u"Second"_s}));
        QCOMPARE(shown(*form).text, u"excl_off"_s);

        form->gate->set_value(false); // the first database turns out unreachable
        QTRY_COMPARE(TMainForm::StatusChecksRunning(), 0);
        QTest::qWait(50); // its answer would be handled by now
        QCOMPARE(shown(*form).text, u"excl_off"_s);
        form->ChangeActiveDB(form->mmDatabases->actions().at(0));
        // Its dropped answer was never recorded: shown as not known.
        QCOMPARE(shown(*form).text, QString());
        QVERIFY(boxes.boxes().isEmpty());
    }

    // The window goes away while its check waits: the answer that comes
    // later reaches nothing.
    void windowClosedDuringACheck()
    {
        Settings settings;
        settings.write(true, {database(u"First"_s, u"/data/first.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        auto form = std::make_unique<SlowFirstWindow>();
        const std::shared_ptr<std::promise<bool>> gate = form->gate;
        form->FormCreate();
        form->show();
        QTRY_COMPARE(form->tested, QStringList{u"First"_s});
        QCOMPARE(TMainForm::StatusChecksRunning(), 1);
        form.reset();
        gate->set_value(true);
        QTRY_COMPARE(TMainForm::StatusChecksRunning(), 0);
        QTest::qWait(50);
        QVERIFY(boxes.boxes().isEmpty());
    }

    void withoutDescription()
    {
        Started started({}, true);
        Window &form = *started.form;
        QVERIFY(!form.CurrentDBInfo());
        QVERIFY(form.tested.isEmpty());
        QCOMPARE(form.GetDBStatus(nullptr), dbsUnavailable);
        form.SetDBStatus(nullptr, dbsExclusive); // ignored
        QCOMPARE(shown(form).image, 15);
        QVERIFY(form.StatusPanels.at(1)->text().isEmpty());
        QVERIFY(form.actTestConnection->isEnabled());
        form.actTestConnection->trigger();
        QVERIFY(started.boxes.boxes().isEmpty());
        QVERIFY(form.tested.isEmpty());
    }
};

QTEST_MAIN(TestMainFormStatus)
#include "tst_mainformstatus.moc"
