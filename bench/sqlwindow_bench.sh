#!/usr/bin/env bash
# The SQL window on 100 rows that each hold a 1 MB text blob: time from
# Execute to the grid's first paint, and the memory the program gained.
#
#   bench/sqlwindow_bench.sh [BUILD_DIR] [RUNS]
#
# Starts a private server (scripts/fbserver.sh) in a temporary folder and stops
# it on exit, makes the database, then runs the query RUNS times, each in a
# fresh window. Needs no display: the window is drawn offscreen.
set -euo pipefail
unset ISC_USER ISC_PASSWORD

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
runs=${2:-5}
driver=$build/bench/velmo_sqlwindow_bench
[ -x "$driver" ] || { echo "build first: $driver not found" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server sqlwindow-bench
db=$FB_DATA/blobs.fdb

isql-fb -q -user "$FB_USER" -password "$FB_PASSWORD" >/dev/null <<SQL
create database '$host:$db' page_size 8192 default character set UTF8;
SQL
# Filled without forced writes, and back with them for the runs.
gfix -write async -user "$FB_USER" -password "$FB_PASSWORD" "$host:$db"
isql-fb -q -b -user "$FB_USER" -password "$FB_PASSWORD" "$host:$db" >/dev/null <<'SQL'
create table blobs (id integer, b blob sub_type text);
set term ^ ;
execute block as
declare b blob sub_type text = 'x';
declare i integer = 0;
begin
  while (i < 20) do begin b = b || b; i = i + 1; end
  i = 0;
  while (i < 100) do begin insert into blobs values (:i, :b); i = i + 1; end
end^
set term ; ^
commit;
SQL
gfix -write sync -user "$FB_USER" -password "$FB_PASSWORD" "$host:$db"

echo "query: 100 rows x 1 MB text blob, $runs runs, server $host"
QT_QPA_PLATFORM=offscreen "$driver" "$host" "$FB_PASSWORD" "$db" \
    "select id, b from blobs order by id" "$runs"
