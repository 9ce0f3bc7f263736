#!/usr/bin/env bash
# Backup and restore through Velmo's service components against gbak's own
# service mode, on a private server and a database of about 100 MB.
#
#   bench/backup_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
#
# Each run times, from outside the process, the same request made by
#   velmo   bench driver, verbose, every output line read (as the program does)
#   gbak    gbak -b / -c -se (no verbose)
#   gbak-v  gbak -b / -c -se -v (verbose, the lines written to /dev/null)
# The order of the three changes from run to run. Prints the medians, the
# ratio of the medians of Velmo and each gbak form, and the median of the
# ratios within each run (steadier on a machine with other load). The server is stopped and the folder
# removed on exit.
set -euo pipefail
unset ISC_USER ISC_PASSWORD

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
driver=$build/bench/velmo_backup_bench
[ -x "$driver" ] || { echo "no $driver: build the project first" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server bench
svc="$host:service_mgr"
data=$FB_DATA
db=$data/bench.fdb

echo "building the database..."
make_bench_database "$host" "$db" "$FB_PASSWORD"
size=$(stat -c %s "$db")
echo "database: $((size / 1024 / 1024)) MB"

now() { date +%s%N; }
declare -A times

# Times one command in milliseconds into times[$1] (a list).
timed() {
    local key=$1; shift
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    times[$key]+="$(( (end - start) / 1000000 )) "
}

backup_velmo()  { "$driver" backup "$host" "$FB_PASSWORD" "$db" "$data/velmo.fbk"; }
backup_gbak()   { gbak -b -se "$svc" -user SYSDBA -password "$FB_PASSWORD" "$db" "$data/gbak.fbk"; }
backup_gbakv()  { gbak -b -se "$svc" -user SYSDBA -password "$FB_PASSWORD" -v "$db" "$data/gbakv.fbk"; }
restore_velmo() { "$driver" restore "$host" "$FB_PASSWORD" "$data/gbak.fbk" "$data/velmo.fdb"; }
restore_gbak()  { gbak -c -rep -se "$svc" -user SYSDBA -password "$FB_PASSWORD" "$data/gbak.fbk" "$data/gbak.fdb"; }
restore_gbakv() { gbak -c -rep -se "$svc" -user SYSDBA -password "$FB_PASSWORD" -v "$data/gbak.fbk" "$data/gbakv.fdb"; }

echo "warming up..."
backup_gbak >/dev/null
restore_gbak >/dev/null
backup_velmo >/dev/null
restore_velmo >/dev/null

orders=("velmo gbak gbakv" "gbak gbakv velmo" "gbakv velmo gbak")
for run in $(seq 1 "$runs"); do
    order=${orders[$(( (run - 1) % 3 ))]}
    for op in backup restore; do
        for tool in $order; do
            timed "$op-$tool" "${op}_${tool}"
        done
    done
    echo "run $run of $runs done"
done

median() {
    tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}

echo
# The ratios of two lists of times, run by run.
ratios() {
    paste -d' ' <(tr ' ' '\n' <<<"$1" | grep -v '^$') <(tr ' ' '\n' <<<"$2" | grep -v '^$') |
        awk '{printf "%.4f ", $1 / $2}'
}

printf "%-8s %9s %9s %11s %11s %13s %12s %14s\n" "" "velmo ms" "gbak ms" "gbak -v ms" \
    "velmo/gbak" "velmo/gbak-v" "paired/gbak" "paired/gbak-v"
for op in backup restore; do
    v=$(median "${times[$op-velmo]}")
    g=$(median "${times[$op-gbak]}")
    gv=$(median "${times[$op-gbakv]}")
    pg=$(median "$(ratios "${times[$op-velmo]}" "${times[$op-gbak]}")")
    pgv=$(median "$(ratios "${times[$op-velmo]}" "${times[$op-gbakv]}")")
    printf "%-8s %9s %9s %11s %11s %13s %12.3f %14.3f\n" "$op" "$v" "$g" "$gv" \
        "$(awk -v a="$v" -v b="$g" 'BEGIN {printf "%.3f", a / b}')" \
        "$(awk -v a="$v" -v b="$gv" 'BEGIN {printf "%.3f", a / b}')" "$pg" "$pgv"
done
echo
for key in backup-velmo backup-gbak backup-gbakv restore-velmo restore-gbak restore-gbakv; do
    echo "$key: ${times[$key]}"
done
