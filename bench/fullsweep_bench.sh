#!/usr/bin/env bash
# How long the full sweep keeps the database from its users, side by side
# with the server's own tools doing the same work, on a private server and a
# database of about 130 MB.
#
#   bench/fullsweep_bench.sh [--tmpfs] [BUILD_DIR] [ROUNDS]   (defaults: build, 7)
#
#   --tmpfs   the server, the database and the copies live on /dev/shm
#
# Each round runs, in alternating order:
#   sweep        the window's full sweep (velmo_fullsweep_bench), which sees
#                the server's folder: its copy lies beside the database
#   gbak         gbak -b -se into a file of the server, then gbak -c -rep -se
#                from it into another file
# and, when this process may hide folders (root, mount namespaces):
#   sweep-far    the same sweep with the server's data folder hidden from it,
#                as on another machine: the copy streams to a file here and back
#   gbak-far     gbak -b -se ... stdout into a file here, then gbak -c -rep -se
#                ... stdin from it
# For the sweeps it prints how long the database was shut down (off line for
# its users: single-user maintenance during the copy, full shutdown from its
# end to the swap), as a second connection saw it in the database's header,
# and the whole operation; for gbak the time of the two commands. The goal:
# off line for at most 1.1 times what gbak needs. The server is stopped and its folder removed on exit.
set -euo pipefail
unset ISC_USER ISC_PASSWORD DISPLAY WAYLAND_DISPLAY

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

parent=
positional=()
for arg in "$@"; do
    case "$arg" in
        --tmpfs) parent=/dev/shm ;;
        -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option $arg" >&2; exit 2 ;;
        *) positional+=("$arg") ;;
    esac
done
build=$(cd "${positional[0]:-$root/build}" && pwd)
rounds=${positional[1]:-7}
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "ROUNDS must be a positive number" >&2; exit 2; }
driver=$build/bench/velmo_fullsweep_bench
[ -x "$driver" ] || { echo "no $driver: build the project first" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server fullsweep ${parent:+"$parent"}
svc="$host:service_mgr"
data=$FB_DATA
db=$data/bench.fdb
here_copies=$work/here
mkdir -p "$here_copies"

far=yes
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    far=
    echo "note: no mount namespaces here: the road of a server elsewhere is not measured" >&2
fi

echo "server and database in $work$([ -n "$parent" ] && echo " (tmpfs)")"
echo "building the database..."
make_bench_database "$host" "$db" "$FB_PASSWORD"
echo "database: $(( $(stat -c %s "$db") / 1024 / 1024 )) MB"

now() { date +%s%N; }
declare -A times shut

gbak_login=(-user SYSDBA -password "$FB_PASSWORD")

# Runs the sweep (inside `$@` as a wrapper when given) and keeps its figures
# under `key`; a sweep that does not succeed ends the benchmark.
sweep() {
    local key=$1; shift
    local line
    line=$(TMPDIR=$here_copies QT_QPA_PLATFORM=offscreen "$@" "$driver" sweep "$host" \
               "$FB_PASSWORD" "$db" 2>"$work/stderr") ||
        { cat "$work/stderr" >&2; echo "$line" >&2; echo "the sweep failed" >&2; exit 1; }
    read -r _ s w <<<"$(grep '^sweep ' <<<"$line")"
    shut[$key]+="$s "
    times[$key]+="$w "
}
hidden() { unshare -m sh -c 'mount -t tmpfs tmpfs "$1" && shift && exec "$@"' sh "$data" "$@"; }

timed() {
    local key=$1; shift
    local start end
    start=$(now)
    "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; echo "failed: $*" >&2; exit 1; }
    end=$(now)
    times[$key]+="$(( (end - start) / 1000000 )) "
}
gbak_near() {
    rm -f "$data/gbak.fbk"
    gbak -b -se "$svc" "${gbak_login[@]}" "$db" "$data/gbak.fbk" &&
        gbak -c -rep -se "$svc" "${gbak_login[@]}" "$data/gbak.fbk" "$data/gbak.fdb"
}
gbak_far() {
    gbak -b -se "$svc" "${gbak_login[@]}" "$db" stdout >"$here_copies/gbak.fbk" &&
        gbak -c -rep -se "$svc" "${gbak_login[@]}" stdin "$data/gbak.fdb" <"$here_copies/gbak.fbk"
}

echo "warming up..."
sweep warm-up
gbak_near >/dev/null 2>&1

for round in $(seq 1 "$rounds"); do
    if (( round % 2 )); then
        sweep sweep; timed gbak gbak_near
        [ -z "$far" ] || { sweep sweep-far hidden; timed gbak-far gbak_far; }
    else
        timed gbak gbak_near; sweep sweep
        [ -z "$far" ] || { timed gbak-far gbak_far; sweep sweep-far hidden; }
    fi
    echo "round $round of $rounds done"
done

median() {
    tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -n |
        awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# The ratios of two lists, round by round, and their median.
inpairs() {
    median "$(paste -d' ' <(tr ' ' '\n' <<<"$1" | grep -v '^$') \
                          <(tr ' ' '\n' <<<"$2" | grep -v '^$') |
                  awk '{printf "%.4f ", $1 / $2}')"
}

report() {
    local sweep=$1 gbak=$2 title=$3
    echo
    echo "$title, $rounds rounds (medians, ms)"
    printf "  %-36s %8s\n" "gbak -b -se + gbak -c -se" "$(median "${times[$gbak]}")"
    printf "  %-36s %8s\n" "sweep: off line (shut down)" "$(median "${shut[$sweep]}")"
    printf "  %-36s %8s\n" "sweep: whole operation" "$(median "${times[$sweep]}")"
    printf "  %-36s %8s %8.3f (in rounds)\n" "off line / gbak" \
        "$(ratio "$(median "${shut[$sweep]}")" "$(median "${times[$gbak]}")")" \
        "$(inpairs "${shut[$sweep]}" "${times[$gbak]}")"
    printf "  %-36s %8s %8.3f (in rounds)\n" "whole operation / gbak" \
        "$(ratio "$(median "${times[$sweep]}")" "$(median "${times[$gbak]}")")" \
        "$(inpairs "${times[$sweep]}" "${times[$gbak]}")"
    echo "  raw: gbak ${times[$gbak]}/ off line ${shut[$sweep]}/ whole ${times[$sweep]}"
}

report sweep gbak "The server's folder seen here (copy beside the database)"
[ -z "$far" ] || report sweep-far gbak-far "The server elsewhere (copy streamed to this machine)"
