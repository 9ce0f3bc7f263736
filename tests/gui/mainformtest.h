#pragma once

// What the main window's tests share: a settings file of their own and the
// window with its connection test scripted.

#include "app/mainform.h"
#include "config/configdata.h"
#include "config/dbinfo.h"

#include <QAction>
#include <QLayout>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <vector>

namespace MainFormTest {

using namespace Qt::Literals::StringLiterals;

// A settings file in a fresh folder, made the default for the test's life.
class Settings
{
public:
    Settings()
    {
        m_file = m_dir.filePath(u"velmo.settings"_s);
        TConfigData::setDefaultFileName(m_file);
    }
    ~Settings() { TConfigData::setDefaultFileName(QString()); }
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    const QString &file() const { return m_file; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    void write(bool configured, const std::vector<TDBInfo> &databases, int activeDB = 0)
    {
        TConfigData config;
        config.Configured = configured;
        config.Databases = databases;
        config.ActiveDB = activeDB;
        config.SaveOnExit = false;
        QVERIFY(config.SaveSettings());
    }

    QByteArray bytes() const
    {
        QFile file(m_file);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_file;
};

inline TDBInfo database(const QString &description, const QString &path,
                        const TNameMap &tables = {}, const TNameMap &generators = {})
{
    TDBInfo info;
    info.Description = description;
    info.Server = u"127.0.0.1"_s;
    info.Protocol = u"TCP"_s;
    info.Database = path;
    info.Dialect = 3;
    info.SetPassword(u"masterkey"_s);
    info.Tables = tables;
    info.Generators = generators;
    return info;
}

// The window with its connection test answered by the test.
class Window : public TMainForm
{
public:
    explicit Window(const QStringList &arguments = {u"velmo"_s})
        : TMainForm(arguments)
    {}

    // Decides each test's outcome; unreachable when unset.
    std::function<bool(const TDBInfo &)> reachable;
    QStringList tested; // descriptions, in the order tested

    void setPageActions(const QList<QAction *> &actions) { m_pageActions = actions; }

protected:
    // Decided here, on the interface thread; the test that runs elsewhere
    // only hands the answer over.
    std::function<bool(QString *)> ConnectionTest(const TDBInfo &info) override
    {
        tested.append(info.Description);
        const bool reached = reachable ? reachable(info) : false;
        return [reached](QString *reason) {
            if (!reached)
                *reason = u"unreachable in this test"_s;
            return reached;
        };
    }
};

inline QAction *action(const TMainForm &form, const QString &name)
{
    auto *found = form.findChild<QAction *>(name);
    if (!found)
        qWarning("no action %s", qPrintable(name));
    return found;
}

} // namespace MainFormTest
