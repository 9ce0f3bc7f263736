#pragma once

// The main window on the fixture's server: a settings file of the test's
// own with one description of a database there, the window started and
// shown, its boxes recorded, and the log it writes.

#include "testserver.h"

#include "app/mainform.h"
#include "config/configdata.h"
#include "config/dbinfo.h"
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace MainFormDb {

using namespace Qt::Literals::StringLiterals;

inline TDBInfo description(const QString &path, const TNameMap &tables = {},
                           const TNameMap &generators = {}, int dialect = 3,
                           const QString &charSet = u"UTF8"_s)
{
    TDBInfo info;
    info.Description = u"Тестовая база"_s;
    info.Server = TestServer::serverText();
    info.Protocol = u"TCP"_s;
    info.Database = path;
    info.CharSet = charSet;
    info.Dialect = dialect;
    info.SetPassword(TestServer::info().password);
    info.Tables = tables;
    info.Generators = generators;
    return info;
}

class Window
{
public:
    // `others` follow the current description in the settings file.
    explicit Window(const TDBInfo &info, const std::vector<TDBInfo> &others = {})
    {
        TConfigData::setDefaultFileName(m_dir.filePath(u"velmo.settings"_s));
        {
            TConfigData config; // written when it goes
            config.Configured = true;
            TDBInfo written = info;
            written.Tables.clear();
            written.Generators.clear();
            config.Databases = {written};
            config.Databases.insert(config.Databases.end(), others.begin(), others.end());
        }
        QFile::remove(logFile());
        form = std::make_unique<TMainForm>(QStringList{u"velmo"_s});
        form->FormCreate();
        QVERIFY(form->ShowMainForm());
        // The settings file keeps table and generator names as element
        // names, which cannot hold every name a database may have; the
        // description in memory can.
        if (TDBInfo *current = form->CurrentDBInfo())
            *current = info;
        form->FillClearTableMenu();
        form->UpdateActions();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    ~Window()
    {
        form.reset();
        TConfigData::setDefaultFileName(QString());
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    static QString logFile() { return QCoreApplication::applicationFilePath() + u".except"_s; }
    static QString log()
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Box texts, in the order shown.
    QStringList texts() const
    {
        QStringList result;
        for (const auto &box : boxes.boxes())
            result.append(box.text);
        return result;
    }

    Platform::MessageBoxRecorder boxes;
    std::unique_ptr<TMainForm> form;

private:
    QTemporaryDir m_dir;
};

} // namespace MainFormDb
