#!/usr/bin/env bash
# The unattended backup and restore of the program itself against gbak's own
# service mode, on a private server and a database of about 100 MB.
#
#   bench/cli_bench.sh [--tmpfs] [--tiny] [BUILD_DIR] [PAIRS]   (defaults: build, 11)
#
#   --tmpfs   the server, the database and the copies live on /dev/shm (in
#             memory, no mounting needed), which keeps the disk's noise out
#             of the figures
#   --tiny    a database of one small table instead: what is left is the
#             cost of the program's own steps (start-up, checks, read-backs)
#
# Each round times, from outside the process, whole runs of
#   backup:  velmo -CF:settings -B:file | gbak -b -v -se ... | gbak -b -se ...
#   restore: velmo -CF:settings -R:file | gbak -c -rep -v -se ... | gbak -c -rep -se ...
# gbak -v does the same verbose work as the program (the server writes every
# line and the tool reads it; the lines go to /dev/null); gbak without -v
# reads no output at all. The program's restore also takes the database into
# exclusive mode first, as it always does.
#
# The program and each form of gbak make a pair in every round; the order
# alternates from round to round (the program first in odd rounds, last in
# even ones), so that neither side always runs on a warmer server. Prints, per
# operation, the median and the fastest run of each command, the ratios of
# the medians and of the fastest runs, and the median of the ratios within
# the rounds. The goal is at most 1.02 against gbak -v. The server is stopped
# and its folder removed on exit.
#
# The program's restore on this machine builds the new database beside the
# old one and renames it over it. A server on another machine gets a second
# restore from the proven copy instead; each round also times that road
# through the restore driver alone (velmo_restore_bench), to show its cost.
set -euo pipefail
unset ISC_USER ISC_PASSWORD DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

parent=
tiny=
positional=()
for arg in "$@"; do
    case "$arg" in
        --tmpfs) parent=/dev/shm ;;
        --tiny) tiny=1 ;;
        -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option $arg" >&2; exit 2 ;;
        *) positional+=("$arg") ;;
    esac
done
build=$(cd "${positional[0]:-$root/build}" && pwd)
pairs=${positional[1]:-11}
[[ "$pairs" =~ ^[1-9][0-9]*$ ]] || { echo "PAIRS must be a positive number" >&2; exit 2; }
(( pairs >= 11 )) || echo "note: fewer than 11 pairs; the medians say little on a busy machine" >&2
velmo=$build/src/velmo
remote=$build/bench/velmo_restore_bench
[ -x "$velmo" ] || { echo "no $velmo: build the project first" >&2; exit 1; }
[ -x "$remote" ] || { echo "no $remote: build the project first" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server clibench ${parent:+"$parent"}
svc="$host:service_mgr"
data=$FB_DATA
db=$data/bench.fdb

echo "server and database in $work$([ -n "$parent" ] && echo " (tmpfs)")"
echo "building the database..."
if [ -n "$tiny" ]; then
    isql-fb -q -b -user SYSDBA -password "$FB_PASSWORD" >/dev/null <<SQL
create database '$host:$db' page_size 8192 default character set UTF8;
create table t (id integer not null primary key, name varchar(40));
insert into t values (1, 'one');
commit;
SQL
    echo "database: $(( $(stat -c %s "$db") / 1024 )) KB"
else
    make_bench_database "$host" "$db" "$FB_PASSWORD"
    echo "database: $(( $(stat -c %s "$db") / 1024 / 1024 )) MB"
fi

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

# Times one command in milliseconds into times[$1] (a list in round order); a
# failure ends the benchmark, since its time would mean nothing.
timed() {
    local key=$1; shift
    local start end
    start=$(now)
    "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
    end=$(now)
    times[$key]+="$(( (end - start) / 1000000 )) "
}

gbak_login=(-user SYSDBA -password "$FB_PASSWORD")
# Every backup starts from no file: a backup never overwrites in place.
backup_velmo()  { rm -f "$data/velmo.fbk"; "$velmo" "-CF:$settings" "-B:$data/velmo.fbk"; }
backup_gbakv()  { rm -f "$data/gbakv.fbk"; gbak -b -v -se "$svc" "${gbak_login[@]}" "$db" "$data/gbakv.fbk"; }
backup_gbak()   { rm -f "$data/gbak.fbk"; gbak -b -se "$svc" "${gbak_login[@]}" "$db" "$data/gbak.fbk"; }
# All restore the same copy; the program onto the described database (its
# own path), gbak onto other files, so none replaces what another uses.
restore_velmo() { "$velmo" "-CF:$settings" "-R:$data/gbak.fbk"; }
restore_gbakv() { gbak -c -rep -v -se "$svc" "${gbak_login[@]}" "$data/gbak.fbk" "$data/gbakv.fdb"; }
restore_gbak()  { gbak -c -rep -se "$svc" "${gbak_login[@]}" "$data/gbak.fbk" "$data/gbak.fdb"; }
restore_remote() { "$remote" "$host" "$FB_PASSWORD" "$data/remote.fdb" "$data/gbak.fbk"; }

# How busy the machine is: the figures mean little while other work runs.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "warming up..."
for op in backup restore; do
    for tool in gbak gbakv velmo; do
        "${op}_${tool}" >/dev/null 2>&1 || { echo "failed: ${op}_${tool}" >&2; exit 1; }
    done
done
restore_gbak >/dev/null 2>&1 && cp "$data/gbak.fdb" "$data/remote.fdb"

for round in $(seq 1 "$pairs"); do
    if (( round % 2 )); then order="velmo gbakv gbak"; else order="gbak gbakv velmo"; fi
    for op in backup restore; do
        for tool in $order; do
            timed "$op-$tool" "${op}_${tool}"
        done
    done
    timed restore-remote restore_remote
    echo "round $round of $pairs done"
done

median() {
    tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n |
        awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}
fastest() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# The ratios of two lists of times, round by round.
ratios() {
    paste -d' ' <(tr ' ' '\n' <<<"$1" | grep -v '^$') <(tr ' ' '\n' <<<"$2" | grep -v '^$') |
        awk '{printf "%.4f ", $1 / $2}'
}

declare -A label=(
    [backup-velmo]="velmo -B" [backup-gbakv]="gbak -b -v -se" [backup-gbak]="gbak -b -se"
    [restore-velmo]="velmo -R" [restore-gbakv]="gbak -c -v -se" [restore-gbak]="gbak -c -se")

for op in backup restore; do
    echo
    printf "%-26s %9s %9s %9s\n" "$op, $pairs pairs" "median" "fastest" "in pairs"
    for tool in velmo gbakv gbak; do
        printf "%-26s %9s %9s\n" "  ${label[$op-$tool]} (ms)" \
            "$(median "${times[$op-$tool]}")" "$(fastest "${times[$op-$tool]}")"
    done
    for tool in gbakv gbak; do
        v=${times[$op-velmo]}
        g=${times[$op-$tool]}
        printf "%-26s %9s %9s %9.3f\n" "  velmo / ${label[$op-$tool]#velmo }" \
            "$(ratio "$(median "$v")" "$(median "$g")")" \
            "$(ratio "$(fastest "$v")" "$(fastest "$g")")" "$(median "$(ratios "$v" "$g")")"
    done
done
printf "%-26s %9s %9s\n" "  second-restore road (ms)" \
    "$(median "${times[restore-remote]}")" "$(fastest "${times[restore-remote]}")"
printf "%-26s %9s %9s %9.3f\n" "  that road / gbak -c -v" \
    "$(ratio "$(median "${times[restore-remote]}")" "$(median "${times[restore-gbakv]}")")" \
    "$(ratio "$(fastest "${times[restore-remote]}")" "$(fastest "${times[restore-gbakv]}")")" \
    "$(median "$(ratios "${times[restore-remote]}" "${times[restore-gbakv]}")")"
echo
echo "load average (1, 5, 15 min) at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
for op in backup restore; do
    for tool in velmo gbakv gbak; do
        echo "$op ${label[$op-$tool]}: ${times[$op-$tool]}"
    done
done
echo "restore second-restore road: ${times[restore-remote]}"
