#!/usr/bin/env bash
# The unattended backup and restore of the program itself against gbak's own
# service mode, on a private server and a database of about 100 MB.
#
#   bench/cli_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
#
# Each run times, from outside the process, a whole run of
#   velmo -CF:settings -B:file    against   gbak -b -se service db file
#   velmo -CF:settings -R:file    against   gbak -c -rep -v -se service file db
# The program's restore also takes the database into exclusive mode first, as
# it always does, restores beside it and renames the new file over the old
# one (the road of a server on this machine). The order of the two alternates
# from run to run. Prints the medians and the ratio velmo/gbak; the goal is at
# most 1.05. A third restore row times the road of a server on another
# machine (restore beside, then a second restore over the database) through
# the driver alone (velmo_restore_bench), to show what that road costs. The
# server is stopped and the folder removed on exit.
set -euo pipefail
unset ISC_USER ISC_PASSWORD DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
velmo=$build/src/velmo
remote=$build/bench/velmo_restore_bench
[ -x "$velmo" ] || { echo "no $velmo: build the project first" >&2; exit 1; }
[ -x "$remote" ] || { echo "no $remote: build the project first" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server clibench
svc="$host:service_mgr"
data=$FB_DATA
db=$data/bench.fdb
gbakdb=$data/gbak.fdb

echo "building the database..."
make_bench_database "$host" "$db" "$FB_PASSWORD"
echo "database: $(( $(stat -c %s "$db") / 1024 / 1024 )) MB"

settings=$data/bench.settings
cat > "$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Settings Configured="True">
  <Databases>
    <Database>
      <Description>bench</Description>
      <Protocol>TCP</Protocol>
      <Password>$FB_PASSWORD</Password>
      <Database>$host:$db</Database>
      <CharSet>UTF8</CharSet>
      <Dialect>3</Dialect>
      <PageSize>8192</PageSize>
      <Backup><Dir>$data</Dir><FileName>velmo.fbk</FileName></Backup>
      <Restore><Replace>True</Replace><CreateNewDB>True</CreateNewDB></Restore>
    </Database>
  </Databases>
  <Accounts/>
  <ActiveDB>0</ActiveDB>
</Settings>
XML

now() { date +%s%N; }
declare -A times

# Times one command in milliseconds into times[$1] (a list); a failure ends
# the benchmark, since its time would mean nothing.
timed() {
    local key=$1; shift
    local start end
    start=$(now)
    "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
    end=$(now)
    times[$key]+="$(( (end - start) / 1000000 )) "
}

backup_velmo()  { "$velmo" "-CF:$settings" "-B:$data/velmo.fbk"; }
backup_gbak()   { gbak -b -se "$svc" -user SYSDBA -password "$FB_PASSWORD" "$db" "$data/gbak.fbk"; }
# Both restore the same copy; the program onto the described database (its
# own path), gbak onto another file, so neither replaces what the other uses.
restore_velmo() { "$velmo" "-CF:$settings" "-R:$data/gbak.fbk"; }
restore_gbak()  { gbak -c -rep -v -se "$svc" -user SYSDBA -password "$FB_PASSWORD" "$data/gbak.fbk" "$gbakdb"; }
remotedb=$data/remote.fdb
restore_remote() { "$remote" "$host" "$FB_PASSWORD" "$remotedb" "$data/gbak.fbk"; }

echo "warming up..."
backup_gbak >/dev/null
restore_gbak >/dev/null
gbak -c -rep -se "$svc" -user SYSDBA -password "$FB_PASSWORD" "$data/gbak.fbk" "$remotedb"
timed warmup backup_velmo
timed warmup restore_velmo

for run in $(seq 1 "$runs"); do
    if (( run % 2 )); then order="velmo gbak"; else order="gbak velmo"; fi
    for op in backup restore; do
        for tool in $order; do
            # A backup never overwrites in place: start each from no file.
            rm -f "$data/velmo.fbk"
            if [ "$op-$tool" = backup-gbak ]; then rm -f "$data/gbak.fbk"; fi
            timed "$op-$tool" "${op}_${tool}"
        done
    done
    timed restore-remote restore_remote
    echo "run $run of $runs done"
done

median() {
    tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}

echo
printf "%-8s %10s %10s %12s\n" "" "velmo ms" "gbak ms" "velmo/gbak"
for op in backup restore; do
    v=$(median "${times[$op-velmo]}")
    g=$(median "${times[$op-gbak]}")
    printf "%-8s %10s %10s %12s\n" "$op" "$v" "$g" "$(awk -v a="$v" -v b="$g" 'BEGIN {printf "%.3f", a / b}')"
done
v=$(median "${times[restore-remote]}")
g=$(median "${times[restore-gbak]}")
printf "%-8s %10s %10s %12s\n" "remote" "$v" "$g" "$(awk -v a="$v" -v b="$g" 'BEGIN {printf "%.3f", a / b}')"
echo
for key in backup-velmo backup-gbak restore-velmo restore-gbak restore-remote; do
    echo "$key: ${times[$key]}"
done
