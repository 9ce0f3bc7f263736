#pragma once

// Shared steps of the service component tests: attaching to the fixture's
// server, building test databases with isql, and reading a request's output
// the way a worker does.

#include "dbclient/ibservices.h"
#include "testserver.h"

#include <QString>
#include <QStringList>

namespace ServiceTest {

using namespace Qt::Literals::StringLiterals;

inline QStringList adminParams()
{
    return {u"user_name="_s + TestServer::info().user,
            u"password="_s + TestServer::info().password};
}

// Points a component at the fixture's server over TCP and attaches.
inline void attach(TIBCustomService &service)
{
    service.SetServerName(TestServer::serverText());
    service.SetProtocol(TProtocol::TCP);
    service.SetParams(adminParams());
    service.SetLoginPrompt(false);
    service.Attach();
}

// Creates a database at `path` on the fixture's server and runs `sql` in
// it (statements ended by ";"). Returns isql's exit code; its output in *log.
inline int createDatabase(const QString &path, const QString &sql, QString *log = nullptr,
                          int pageSize = 8192)
{
    const QString script = u"create database '%1' page_size %2 default character set UTF8;\n"_s
                               .arg(TestServer::connectionString(path))
                               .arg(pageSize)
                           + sql + u"\ncommit;\n"_s;
    return TestServer::runTool(u"isql-fb"_s,
                               {u"-q"_s, u"-b"_s, u"-user"_s, TestServer::info().user,
                                u"-password"_s, TestServer::info().password, u"-ch"_s,
                                u"UTF8"_s},
                               log, script.toUtf8());
}

// Tables of a few kinds of data, with `rows` rows in T_MAIN and fewer in
// the others, NULLs and text outside ASCII included.
inline QString sampleSchema(int rows)
{
    return uR"(
create table t_main (id integer not null primary key, name varchar(60),
                     note varchar(200), amount numeric(15,2), made timestamp);
create table t_side (id integer not null primary key, code varchar(20) character set WIN1251,
                     val double precision, main_id integer references t_main(id));
create index t_main_name on t_main(name);
create generator g_side;
set term ^;
execute block as declare i integer = 0; begin
  while (i < %1) do begin
    insert into t_main values (:i, 'имя ' || :i,
        iif(mod(:i, 7) = 0, null, rpad('note ' || :i, 120, 'x')), :i * 1.25,
        timestamp '2020-01-01 10:00:00' + :i);
    if (mod(:i, 3) = 0) then
      insert into t_side values (gen_id(g_side, 1), 'код' || :i, :i / 7.0, :i);
    i = i + 1;
  end
end^
set term ;^
)"_s.arg(rows);
}

// The rows of the sample tables as isql prints them, for comparing copies.
inline QString sampleRows(const QString &path, QString *log = nullptr)
{
    QString output;
    const int rc = TestServer::runIsql(
        path,
        u"select count(*), sum(id), sum(amount), max(name), min(made), count(note) from t_main;\n"
        "select count(*), sum(val), max(code), sum(main_id) from t_side;\n"
        "select gen_id(g_side, 0) from rdb$database;\n"
        "select first 20 * from t_main order by id desc;\n"
        "select first 20 * from t_side order by id;\n"_s,
        &output);
    if (log)
        *log = output;
    return rc == 0 ? output : QString();
}

struct Output
{
    QStringList lines;
    int chunks = 0;             // non-empty chunks
    int chunksWhileRunning = 0; // of them, those after which the request still ran
};

// The output loop of a worker: read chunks while the request runs or its
// output is not at its end.
inline Output readOutput(TIBCustomService &service)
{
    Output out;
    bool running = service.IsServiceRunning();
    while (running || !service.Eof()) {
        const QString chunk = service.GetNextChunk();
        running = service.IsServiceRunning();
        if (chunk.isEmpty())
            continue;
        ++out.chunks;
        if (running)
            ++out.chunksWhileRunning;
        out.lines += TIBCustomService::SplitLines(chunk);
    }
    return out;
}

} // namespace ServiceTest
