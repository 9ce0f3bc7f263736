#pragma once

#include <QString>

#include <functional>

// Whether a server still answers while this program waits for it.
//
// A request on a connection that is already made waits for the server's
// answer for as long as the connection stands, and a server that stops
// (a frozen host, a path that silently drops an established connection)
// leaves it waiting for ever. A busy server still answers a small request
// within seconds: a query on a running service request comes back within its
// timeout of a second (measured while a restore built indexes for minutes),
// and the server's version, asked over a connection of its own, within a
// tenth of a second. So while a run waits for a server (TWatch), every answer
// that comes from it is noted (heard), and when nothing has come for a few
// seconds the server is asked its version. When nothing at all has come for
// the bound, or one request that is always answered within seconds has had
// no answer for that long, the server has stopped answering (the verdict):
// every connection of this process to it is shut, so that whatever waits on
// one comes back with an error at once; a new connection to it fails at once
// with the verdict's text while the run lasts; and the program's handler is
// told, to end the run.
//
// Only servers reached over TCP are watched; an embedded database answers
// from inside this process. Any thread.
namespace ServerWatch {

// The longest a run waits for a server that answers nothing.
constexpr int SilenceBoundSeconds = 60;
// The silence after which the server is asked its version.
constexpr int ProbeAfterSeconds = 5;

// "host/port" of the server that a connection text or a service manager
// name reaches over TCP (the default port when none is given); empty for a
// local path or alias.
QString serverKey(const QString &connection);
// The service manager of the server of a connection text reached over TCP
// ("host/port:path" gives "host/port:service_mgr"); empty otherwise.
QString serviceManagerOf(const QString &connection);

// An answer came from the server of `key` now.
void heard(const QString &key);

// Whether an answer came from the server of `key` within the last `ms`
// milliseconds, and no verdict holds on it.
bool heardWithin(const QString &key, int ms);

// A request that the server answers within seconds as long as it runs (a
// service query with a timeout), from construction to destruction: one that
// has had no answer for the bound is the verdict, whatever else answers.
// Such a request is watched wherever it is made, also outside a run's
// TWatch (an account list read on the interface thread).
class TPromptCall
{
public:
    explicit TPromptCall(const QString &key);
    ~TPromptCall();
    TPromptCall(const TPromptCall &) = delete;
    TPromptCall &operator=(const TPromptCall &) = delete;

private:
    QString m_key;
    long long m_id = 0;
};

// A run waits for the server of `serviceManager` (a service manager name
// over TCP, "host/port:service_mgr"; anything else is not watched), from
// construction to destruction. `user` and `password` (plain) log the
// version probe in. Watches of the same server may nest; the verdict holds
// until the last one goes.
class TWatch
{
public:
    TWatch(const QString &serviceManager, const QString &user, const QString &password);
    ~TWatch();
    TWatch(const TWatch &) = delete;
    TWatch &operator=(const TWatch &) = delete;

    const QString &key() const { return m_key; }

private:
    QString m_key;
};

// The verdict on the server of `key` while it holds ("Сервер перестал
// отвечать ("host/port" не ответил ни на один запрос за 60 с)."); empty
// when there is none.
QString silence(const QString &key);
// The verdict on any server while it holds; empty when there is none.
QString anySilence();

// A run that gave the server of `key` up tries to put back what it changed
// there, should the server answer again: the verdict is lifted, and the
// silence is counted anew from now, so that a server still silent gets the
// verdict again after the bound. Nothing happens when there is none.
void forgive(const QString &key);
// The bound now in force, in milliseconds.
int boundMs();

// What the run does once a server has stopped answering; runs on the
// watching thread, before the connections to that server are shut (a run
// that ends there and then ends before any of its calls fails). `text` is
// the verdict, `server` the server's key.
void setSilenceHandler(
    const std::function<void(const QString &server, const QString &text)> &handler);

// Version probes still waiting for their server; the program does not wait
// for them when it ends.
int probesRunning();

// Tests may shorten the bound and the silence before a probe
// (milliseconds; 0 puts the real values back).
void setBoundsForTests(int boundMs, int probeAfterMs);

} // namespace ServerWatch
