// Database states and properties: shutting a database down so that only
// the administrator (or nobody) may attach, bringing it back on line, and
// setting the properties a restore carries over; every request read back
// from the database's header before anything relies on it.

#include "dbdata.h"

#include "databaseheader.h"
#include "dbthread.h"
#include "pauseform.h"

#include "common/messages.h"
#include "config/logdata.h"
#include "dbclient/iberror.h"
#include "dbclient/ibserviceconfig.h"
#include "dbclient/serverwatch.h"
#include "platform/messagebox.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int exclusiveModeDelay = 1500;
// Between two requests that did not take.
constexpr int retryPauseMs = 100;
// Between two attempts to reach a server that did not answer.
constexpr int answerPauseMs = 500;

int modeOf(TShutdownState state)
{
    switch (state) {
    case TShutdownState::Online:
        return 0;
    case TShutdownState::Multi:
        return 1;
    case TShutdownState::Single:
        return 2;
    case TShutdownState::Full:
        break;
    }
    return 3;
}

bool reached(int mode, int wanted, TDBData::TStateMatch match)
{
    if (match == TDBData::TStateMatch::OrStricter && wanted > 0)
        return mode >= wanted;
    return mode == wanted;
}

// A service connection of its own to the server, as SYSDBA.
void prepare(TIBConfigService &service, const QString &server, const QString &database,
             const QString &protocol, const QString &password)
{
    service.SetServerName(server);
    service.SetProtocol(ProtocolFromText(protocol));
    service.SetParams({u"user_name=SYSDBA"_s, u"password="_s + password});
    service.SetConnectTimeout(TDBData::ConnectTimeoutSeconds);
    service.SetDatabaseName(database);
}

// The server may take a request for a moment and then not: the single
// place of a database in single-user shutdown is taken by every attempt of
// another user to attach, and the server refuses requests as "shutdown"
// meanwhile.
bool worthAskingAgain(const EIBInterBaseError &refusal)
{
    return refusal.hasErrorCode(isc_shutdown) || refusal.hasErrorCode(isc_bad_shutdown_mode) ||
           refusal.hasErrorCode(isc_lock_timeout) || refusal.hasErrorCode(isc_obj_in_use);
}

QString notReachedText(const QString &server, const QString &database,
                       const TDatabaseHeader &header, int wanted, const QString &refusal)
{
    QString text = u"Сервер принял запрос, но база данных \"%1\" осталась %2 (а не %3)"_s.arg(
        database, DatabaseStateName(header.mode), DatabaseStateName(wanted));
    if (header.mode == 2)
        text += u": её единственное место занято другим подключением"_s;
    text += u'.';
    if (!refusal.isEmpty())
        text += u"\nОтвет сервера: "_s + refusal;
    // Nobody but that attachment's owner can end it from here: the
    // administrator is told what to run once it has gone.
    if (header.mode == 2)
        text += u'\n' + SingleUserWayBack(server, database);
    return text;
}

// Reads the database's header until `arrived` finds it as wanted, asking the
// server with `ask` between the readings for up to the state bound: the
// server may accept a request and not carry it out, or refuse it for a
// moment. On a worker; `unread` is the error when the header is not
// reported, `notReached` the one when the bound has passed. Returns the
// header read last.
TDatabaseHeader askUntilRead(
    const QString &server, const QString &database, const QString &protocol,
    const QString &password, const QString &unread,
    const std::function<bool(const TDatabaseHeader &)> &arrived,
    const std::function<void(TIBConfigService &, const TDatabaseHeader &)> &ask,
    const std::function<QString(const TDatabaseHeader &, const QString &)> &notReached)
{
    TDatabaseHeader header;
    RunOffThread([&] {
        const auto read = [&] {
            header = TDatabaseHeader::read(server, protocol, password, database);
            if (!header.valid())
                throw EIBError(unread);
            return arrived(header);
        };
        if (read())
            return;
        QElapsedTimer trying;
        trying.start();
        QString refusal;
        for (;;) {
            try {
                TIBConfigService service;
                prepare(service, server, database, protocol, password);
                const auto detach = qScopeGuard([&service] { service.Detach(); });
                service.Attach();
                ask(service, header);
                refusal.clear();
            } catch (const EIBInterBaseError &error) {
                if (!worthAskingAgain(error))
                    throw;
                refusal = error.message();
            }
            if (read())
                return;
            if (trying.elapsed() >= TDBData::StateBoundMs)
                throw EIBError(notReached(header, refusal));
            QThread::msleep(retryPauseMs);
            if (read())
                return;
        }
    });
    return header;
}

} // namespace

TDatabaseHeader TDBData::ForceDatabaseState(TShutdownState state, const QString &server,
                                            const QString &database, const QString &protocol,
                                            const QString &password, TStateMatch match)
{
    const int wanted = modeOf(state);
    return askUntilRead(
        server, database, protocol, password,
        u"Сервер не сообщил состояние базы данных \"%1\"."_s.arg(database),
        [&](const TDatabaseHeader &header) { return reached(header.mode, wanted, match); },
        [&](TIBConfigService &service, const TDatabaseHeader &header) {
            // A milder state than the database is in is reached by bringing
            // it on line into that state; a stricter one by a shutdown that
            // forces every other attachment off.
            if (wanted == 0 || header.mode > wanted)
                service.BringDatabaseTo(state);
            else
                service.ShutdownDatabase(TShutdownMode::Forced, 0, state);
        },
        [&](const TDatabaseHeader &header, const QString &refusal) {
            return notReachedText(server, database, header, wanted, refusal);
        });
}

TDatabaseHeader TDBData::ApplyDatabaseProperties(const TDatabaseHeader &model,
                                                 const QString &server, const QString &database,
                                                 const QString &protocol, const QString &password)
{
    return askUntilRead(
        server, database, protocol, password,
        u"Сервер не сообщил свойства базы данных \"%1\"."_s.arg(database),
        [&](const TDatabaseHeader &header) {
            return header.propertiesDifferingFrom(model).isEmpty();
        },
        [&](TIBConfigService &service, const TDatabaseHeader &header) {
            if (header.forcedWrites != model.forcedWrites)
                service.SetForcedWrites(model.forcedWrites);
            if (header.noReserve != model.noReserve)
                service.SetReserveSpace(!model.noReserve);
            if (model.sweepInterval >= 0 && header.sweepInterval != model.sweepInterval)
                service.SetSweepInterval(quint32(model.sweepInterval));
            if (model.pageBuffers >= 0 && header.pageBuffers != model.pageBuffers)
                service.SetPageBuffers(quint32(model.pageBuffers));
            // Last: a read-only database takes no other change.
            if (header.readOnly != model.readOnly)
                service.SetReadOnly(model.readOnly);
        },
        [&](const TDatabaseHeader &header, const QString &refusal) {
            QString text = u"Сервер не установил у базы данных \"%1\": %2."_s.arg(
                database, header.propertiesDifferingFrom(model).join(u", "_s));
            if (!refusal.isEmpty())
                text += u"\nОтвет сервера: "_s + refusal;
            return text;
        });
}

void TDBData::WhenAnswering(const QString &server, const std::function<void()> &work)
{
    const QString key =
        server.isEmpty()
            ? QString()
            : ServerWatch::serverKey(TIBCustomService::ServiceManagerName(server, TProtocol::TCP));
    QElapsedTimer trying;
    trying.start();
    for (;;) {
        try {
            work();
            return;
        } catch (const EIBInterBaseError &error) {
            if (key.isEmpty() || trying.elapsed() >= ServerWatch::boundMs())
                throw;
            const bool givenUp = !ServerWatch::silence(key).isEmpty();
            if (!givenUp && !error.isUnreachable())
                throw;
            if (givenUp)
                ServerWatch::forgive(key);
        }
        QEventLoop pause;
        QTimer::singleShot(answerPauseMs, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

bool TDBData::Shutdown(const QString &server, const QString &database, const QString &protocol,
                       const QString &password, int dialect, TShutdownState state)
{
    // The state is read from the database's header, which answers in every
    // state: no connection probe is needed.
    Q_UNUSED(dialect);
    // A refused login is told as such, before anything else.
    if (!AttachService(IBConfig, server, protocol, u"SYSDBA"_s, password))
        return false;
    IBConfig->SetActive(false);
    TPauseForm *pause = SharedPauseForm();
    if (!m_quiet)
        pause->ShowPauseNoCancel(Msg(48), exclusiveModeDelay);
    QString error;
    try {
        ForceDatabaseState(state, server, database, protocol, password, TStateMatch::OrStricter);
    } catch (const std::exception &failure) {
        error = ExceptionText(failure);
    }
    pause->HidePause();
    if (error.isEmpty())
        return true;
    if (LogData)
        LogData->Add(error);
    ShowBox(Msg(28), Platform::MbIconError);
    return false;
}

bool TDBData::BringOnline(const QString &server, const QString &database, const QString &protocol,
                          const QString &password, TShutdownState state)
{
    if (!AttachService(IBConfig, server, protocol, u"SYSDBA"_s, password))
        return false;
    IBConfig->SetActive(false);
    TPauseForm *pause = SharedPauseForm();
    if (!m_quiet)
        pause->ShowPauseNoCancel(Msg(57), exclusiveModeDelay);
    QString error;
    try {
        ForceDatabaseState(state, server, database, protocol, password);
    } catch (const std::exception &failure) {
        error = ExceptionText(failure);
    }
    pause->HidePause();
    if (error.isEmpty())
        return true;
    if (LogData)
        LogData->Add(error);
    ShowBox(Msg(29), Platform::MbIconError);
    return false;
}
