#!/usr/bin/env bash
# Backup of a database of about 100 MB through the data module's driver, as
# the main window runs it (worker thread, report window, wait on the event
# queue), against the same worker run alone and against the service
# component read on one thread. Reports the CPU time that the interface
# thread spends during the driver's backup (it should stay idle), on a
# private server.
#
#   bench/dbdata_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
#
# The server is stopped and the folder removed on exit.
set -euo pipefail
unset ISC_USER ISC_PASSWORD

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
driver=$build/bench/velmo_dbdata_bench
[ -x "$driver" ] || { echo "no $driver: build the project first" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server dbdata-bench
db=$FB_DATA/bench.fdb

echo "building the database..."
make_bench_database "$host" "$db" "$FB_PASSWORD"
echo "database: $(( $(stat -c %s "$db") / 1024 / 1024 )) MB"

"$driver" "$host" "$FB_PASSWORD" "$db" "$FB_DATA" "$runs"
