#include "mainformtest.h"

#include "app/aboutform.h"
#include "app/commandlinedata.h"
#include "common/messages.h"
#include "config/logdata.h"
#include "config/settingsfile.h"
#include "db/dbdata.h"
#include "db/prreportform.h"
#include "pages/messageform.h"
#include "platform/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace MainFormTest;

namespace {

QString logFileName()
{
    return QCoreApplication::applicationFilePath() + u".except"_s;
}

QString readLog()
{
    QFile file(logFileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The start-up's failures come out of the connection test, the one call of
// start-up a test can make fail.
class ThrowingWindow final : public Window
{
public:
    bool outOfMemory = false;

protected:
    std::function<bool(QString *)> ConnectionTest(const TDBInfo &) override
    {
        return [outOfMemory = outOfMemory](QString *) -> bool {
            if (outOfMemory)
                throw std::bad_alloc();
            throw std::runtime_error("the client library went away");
        };
    }
};

} // namespace

class TestMainFormStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QFile::remove(logFileName()); }

    // The long-lived objects exist in this order, the log first, so that
    // the configuration can log what it could not read.
    void creationOrder()
    {
        Settings settings;
        QFile file(settings.file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                   "<Settings Configured=\"True\"><ActiveDB>maybe</ActiveDB></Settings>");
        file.close();
        Platform::MessageBoxRecorder boxes;

        Window form;
        form.FormCreate();
        QStringList order;
        for (QObject *child : form.children()) {
            if (qobject_cast<TLogData *>(child) || qobject_cast<TDBData *>(child) ||
                qobject_cast<TConfigData *>(child) || qobject_cast<TCommandLineData *>(child))
                order.append(child->objectName());
        }
        QCOMPARE(order,
                 (QStringList{u"LogData"_s, u"DBData"_s, u"ConfigData"_s, u"CommandLineData"_s}));
        QCOMPARE(LogData->FileName(), logFileName());
        QVERIFY(readLog().contains(u"maybe"_s));
        QVERIFY(!boxes.boxes().isEmpty()); // the read error, in a box
    }

    // With options: no window, no boxes of the window, and the settings file
    // stays as it was, whether or not it exists.
    void commandLineRoad_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withFile");
        QTest::newRow("unknown option") << QStringList{u"velmo"_s, u"-X"_s} << true;
        QTest::newRow("backup") << QStringList{u"velmo"_s, u"-B:/tmp/x.fbk"_s} << true;
        QTest::newRow("a word holding a dash") << QStringList{u"velmo"_s, u"base-1"_s} << true;
        QTest::newRow("no settings file") << QStringList{u"velmo"_s, u"-H"_s} << false;
    }

    void commandLineRoad()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withFile);
        Settings settings;
        if (withFile)
            settings.write(true, {database(u"Main"_s, u"/data/main.fdb"_s)});
        const QByteArray before = settings.bytes();
        Platform::MessageBoxRecorder boxes;
        {
            Window form(arguments);
            form.FormCreate();
            QVERIFY(form.CommandLineMode());
            QVERIFY(form.Terminated());
            QVERIFY(!form.ShowMainForm());
            QVERIFY(!form.isVisible());
            QVERIFY(!CommandLineData->Empty());
            QVERIFY(DBData->Quiet());
            QVERIFY(ConfigData->Silent);
            QVERIFY(!ConfigData->SaveOnExit);
            QVERIFY(form.tested.isEmpty()); // no connection test either
            QVERIFY(!form.messageForm());   // no page was made
        }
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(QFileInfo::exists(settings.file()), withFile);
        QCOMPARE(settings.bytes(), before);
    }

    // The program picks its display from the raw arguments before anything
    // exists; the window picks its road from the parsed arguments. They
    // agree: any argument at all means an unattended run.
    void modeDecisionAgreesWithTheArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("unattended");
        QTest::newRow("none") << QStringList{u"velmo"_s} << false;
        QTest::newRow("plain word") << QStringList{u"velmo"_s, u"base.fbk"_s} << true;
        QTest::newRow("switch") << QStringList{u"velmo"_s, u"-CA"_s} << true;
        QTest::newRow("two in one") << QStringList{u"velmo"_s, u"-CA-H"_s} << true;
        QTest::newRow("empty name") << QStringList{u"velmo"_s, u"-:x"_s} << true;
        QTest::newRow("after a word") << QStringList{u"velmo"_s, u"x"_s, u"-db:Main"_s} << true;
        QTest::newRow("program path only") << QStringList{u"/opt/my-tools/velmo"_s} << false;
    }

    void modeDecisionAgreesWithTheArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, unattended);
        QCOMPARE(TCommandLineData::HasArguments(arguments), unattended);
        TCommandLineData parsed(arguments);
        QCOMPARE(!parsed.Empty(), unattended);
    }

    // An argument without the option prefix is no option, and no reason to
    // open the window either: it is refused as an unknown switch.
    void argumentWithoutOptionIsRefused()
    {
        Settings settings;
        settings.write(true, {database(u"Main"_s, u"/data/main.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        Window form({u"velmo"_s, u"base.fbk"_s});
        form.FormCreate();
        QVERIFY(form.CommandLineMode());
        QVERIFY(!form.ShowMainForm());
        QVERIFY(form.Terminated());
        QCOMPARE(form.ExitCode(), 1);
        QVERIFY(form.tested.isEmpty());
        QVERIFY(boxes.boxes().isEmpty());
    }

    void notConfigured_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("first start") << false;
        QTest::newRow("not marked configured") << true;
    }

    // The box, then the configuration dialog; Cancel there ends the program.
    void notConfigured()
    {
        QFETCH(bool, withFile);
        Settings settings;
        if (withFile)
            settings.write(false, {database(u"Main"_s, u"/data/main.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        {
            Window form;
            bool dialogShown = false;
            QTimer::singleShot(0, &form, [&dialogShown] {
                if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    dialogShown = dialog->objectName() == u"ConfigForm"_s;
                    dialog->reject();
                }
            });
            form.FormCreate();
            QVERIFY(dialogShown);
            QVERIFY(form.Terminated());
            QVERIFY(!form.ShowMainForm());
            QVERIFY(!form.isVisible());
            QVERIFY(form.tested.isEmpty());
        }
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, u"Программа НЕ сконфигурирована!"_s);
        QCOMPARE(boxes.boxes().at(0).caption, u"Торналин"_s);
        QCOMPARE(boxes.boxes().at(0).flags, 0u);
        // Nothing was configured, so nothing is written on the way out.
        QCOMPARE(QFileInfo::exists(settings.file()), withFile);
    }

    void windowRoad()
    {
        Settings settings;
        settings.write(true,
                       {database(u"First"_s, u"/data/first.fdb"_s),
                        database(u"Second"_s, u"/data/second.fdb"_s)},
                       1);
        Platform::MessageBoxRecorder boxes;
        Window form;
        form.reachable = [](const TDBInfo &) { return true; };
        form.FormCreate();
        QVERIFY(form.ShowMainForm());
        QVERIFY(!form.Terminated());
        QVERIFY(!form.CommandLineMode());
        QVERIFY(!form.isVisible()); // the entry shows it
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(form.windowTitle(), u"Торналин"_s);
        // The status is checked only once the window is on screen: a server
        // that does not answer must not keep it from showing.
        QVERIFY(form.tested.isEmpty());
        form.show();
        QTRY_COMPARE(form.tested, QStringList{u"Second"_s});
        QCOMPARE(form.StatusPanels.at(1)->text(), u"Second (127.0.0.1:/data/second.fdb)"_s);
        QTRY_COMPARE(form.StatusIndicatorText(), u"excl_off"_s);
        QCOMPARE(form.mmDatabases->actions().size(), 2);
        QVERIFY(form.mmDatabases->actions().at(1)->isChecked());
        for (int i = 0; i < TMainForm::HelpTextCount; ++i)
            QVERIFY2(!form.HelpText(i).isEmpty(), qPrintable(QString::number(i)));

        TMessageForm *page = form.messageForm();
        QVERIFY(page);
        QVERIFY(page->isHidden());
        QCOMPARE(page->parentWidget(), form.pnlDock);
        QVERIFY(page->HideOKOnRun());
        QVERIFY(page->CloseOnOK());
        QCOMPARE(page->GetOKCaption(), u"Выполнить"_s);
    }

    // The status is checked once the window is up: a probe that throws
    // (out of memory, a client library gone) is logged and leaves the
    // database unavailable; the window stays.
    void failingStatusCheckKeepsTheWindow_data()
    {
        QTest::addColumn<bool>("outOfMemory");
        QTest::addColumn<QString>("message");
        QTest::newRow("out of memory") << true << u"Нет свободной памяти!"_s;
        QTest::newRow("any exception") << false << u"the client library went away"_s;
    }

    void failingStatusCheckKeepsTheWindow()
    {
        QFETCH(bool, outOfMemory);
        QFETCH(QString, message);
        Settings settings;
        settings.write(true, {database(u"Main"_s, u"/data/main.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        ThrowingWindow form;
        form.outOfMemory = outOfMemory;
        form.FormCreate();
        QVERIFY(!form.Terminated());
        QVERIFY(form.ShowMainForm());
        form.show();
        QTRY_VERIFY(!form.CheckingStatus());
        QVERIFY(form.isVisible());
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(form.StatusIndicatorText(), QString());
        QVERIFY(readLog().contains(message));
    }

    void exitQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("yes") << int(Platform::IdYes) << true;
        QTest::newRow("no") << int(Platform::IdNo) << false;
    }

    void exitQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        Settings settings;
        settings.write(true, {database(u"Main"_s, u"/data/main.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        Window form;
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The report of an earlier operation is still open: "Да" ends the
        // program all the same.
        TPrReportForm *report = SharedPrReportForm();
        report->BeginReport(u"Резервирование базы данных"_s);
        report->SetRunning(false);
        QVERIFY(report->isVisible());
        boxes.addAnswer(answer);
        action(form, u"actExit"_s)->trigger();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, u"Закончить работу с программой?"_s);
        QCOMPARE(boxes.boxes().at(0).caption, u"Торналин"_s);
        QCOMPARE(boxes.boxes().at(0).flags, 0x24u);
        QCOMPARE(form.isVisible(), !closed);
        QCOMPARE(report->isVisible(), !closed);
        QCOMPARE(form.Terminated(), closed);
        report->hide();
    }

    // While an operation runs the window asks all the same: "Нет" leaves the
    // operation running; "Да" cancels it, and the window closes once the
    // operation has unwound, without asking again.
    void exitWhileBusy()
    {
        Settings settings;
        settings.write(true, {database(u"Main"_s, u"/data/main.fdb"_s)});
        Platform::MessageBoxRecorder boxes;
        Window form;
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.EnableActions(false);
        boxes.addAnswer(Platform::IdNo);
        QVERIFY(!form.close());
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().at(0).text, u"Закончить работу с программой?"_s);
        QTest::qWait(200);
        QVERIFY(form.isVisible());
        QVERIFY(!form.Terminated());

        boxes.addAnswer(Platform::IdYes);
        QVERIFY(!form.close());
        QTest::qWait(200);
        QVERIFY(form.isVisible());
        form.EnableActions(true); // the operation has unwound
        QTRY_VERIFY(!form.isVisible());
        QVERIFY(form.Terminated());
        QCOMPARE(boxes.boxes().size(), 2);
    }

    void aboutBox()
    {
        Settings settings;
        settings.write(true, {database(u"Main"_s, u"/data/main.fdb"_s)});
        Window form;
        form.FormCreate();
        bool seen = false;
        QWidget *parent = nullptr;
        // Waits for the box to be up, then closes it as Esc would.
        QTimer poll;
        connect(&poll, &QTimer::timeout, &form, [&] {
            TAboutForm *box = form.AboutForm();
            if (!box || !box->isVisible())
                return;
            seen = box->isModal();
            parent = box->parentWidget();
            box->reject();
        });
        poll.start(10);
        QVERIFY(action(form, u"actAbout"_s)->isEnabled());
        action(form, u"actAbout"_s)->trigger();
        QVERIFY(seen);
        QCOMPARE(parent, &form);
        QVERIFY(!form.AboutForm());
    }

    // The built program with an option and no display at all: it ends by
    // itself, without a window, leaving no settings file behind; an option it
    // does not know fails the run.
    void programRunsOptionsWithoutDisplay()
    {
        const QString binary = qEnvironmentVariable("VELMO_BINARY");
        QVERIFY2(!binary.isEmpty(), "run this test through ctest");
        const QString settingsFile = binary + u".settings"_s;
        const bool hadSettings = QFileInfo::exists(settingsFile);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment.remove(name);
        program.setProcessEnvironment(environment);
        program.start(binary, {u"-X"_s});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(program.readAllStandardError(),
                 u"Неизвестный ключ командной строки: -X\n"_s.toUtf8());
        QCOMPARE(QFileInfo::exists(settingsFile), hadSettings);
    }

    void programFindsItsFilesInAnyFolder_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("described in its file") << u"Основная"_s << 0;
        QTest::newRow("not described there") << u"Другая"_s << 1;
    }

    // Copied into a folder whose name is not UTF-8 (KOI8-R bytes, as an old
    // archive unpacks), the program reads the settings file beside itself
    // and logs beside itself; the current folder gets nothing.
    void programFindsItsFilesInAnyFolder()
    {
        QFETCH(QString, description);
        QFETCH(int, exitCode);
        const QString binary = qEnvironmentVariable("VELMO_BINARY");
        QVERIFY2(!binary.isEmpty(), "run this test through ctest");
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(u"work"_s));
        const QString work = home.filePath(u"work"_s);
        // "Программа" in KOI8-R.
        const QByteArray folder = QFile::encodeName(home.path()) + "/\xf0\xd2\xcf\xc7\xd2\xc1\xcd\xcd\xc1";
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        // The temporary folder cannot remove a name it cannot decode.
        const auto cleanUp = qScopeGuard([&folder] {
            for (const char *name : {"/velmo", "/velmo.settings", "/velmo.except"})
                ::unlink((folder + name).constData());
            ::rmdir(folder.constData());
        });
        const auto place = [&folder](const QString &source, const QByteArray &name, mode_t mode) {
            QFile from(source);
            if (!from.open(QIODevice::ReadOnly))
                return false;
            const QByteArray bytes = from.readAll();
            const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
            if (fd < 0)
                return false;
            const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
            return ::close(fd) == 0 && written;
        };
        QVERIFY(place(binary, "velmo", 0755));
        const QString settings = home.filePath(u"velmo.settings"_s);
        {
            TSettingsModel model;
            model.Configured = true;
            model.Databases = {database(u"Основная"_s, u"/data/main.fdb"_s)};
            SaveToXML(model, settings);
        }
        QVERIFY(place(settings, "velmo.settings", 0600));

        QString octal;
        for (const char byte : folder)
            octal += u'\\' + QString::number(uint(quint8(byte)), 8).rightJustified(3, u'0');
        QProcess program;
        program.setWorkingDirectory(work);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DISPLAY"_s);
        program.setProcessEnvironment(environment);
        program.start(u"sh"_s, {u"-c"_s, u"exec \"$(printf '%1')/velmo\" \"$1\""_s.arg(octal), u"sh"_s,
                                 u"-DB:"_s + description});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, program.readAllStandardError().constData());
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        QFile log;
        const int fd = ::open((folder + "/velmo.except").constData(), O_RDONLY);
        const bool logged = fd >= 0 && log.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle);
        QCOMPARE(logged, exitCode != 0);
        if (logged)
            QVERIFY(QString::fromUtf8(log.readAll()).contains(description));
    }
};

QTEST_MAIN(TestMainFormStartup)
#include "tst_mainformstartup.moc"
