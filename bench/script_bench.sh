#!/usr/bin/env bash
# Compares TIBScript with isql-fb -i on a script of INSERT statements.
#
#   bench/script_bench.sh [BUILD_DIR] [STATEMENTS] [RUNS]
#
# Starts a private server (scripts/fbserver.sh) in a temporary folder and stops
# it on exit, generates the script, then runs it RUNS times through each tool,
# alternating, each time on a fresh database. Prints every time, the medians
# and the ratio. Times are wall-clock seconds of the whole program (start,
# connect, script, commit); the driver's own time of the script alone is shown
# beside it.
set -euo pipefail
unset ISC_USER ISC_PASSWORD

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
statements=${2:-10000}
runs=${3:-5}
driver=$build/bench/velmo_script_bench
[ -x "$driver" ] || { echo "build first: $driver not found" >&2; exit 1; }

# shellcheck source=bench_database.sh
source "$here/bench_database.sh"
start_bench_server script-bench
data=$FB_DATA
conn() { echo "$FB_HOST/$FB_PORT:$data/$1.fdb"; }

script=$work/inserts.sql
python3 - "$script" "$statements" <<'PY'
import sys
path, count = sys.argv[1], int(sys.argv[2])
with open(path, "w", encoding="utf-8") as out:
    out.write("CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60),\n"
              "  AMOUNT NUMERIC(12,2), CREATED DATE, NOTE VARCHAR(100));\n")
    for i in range(1, count + 1):
        out.write(f"INSERT INTO BENCH (ID, NAME, AMOUNT, CREATED, NOTE) VALUES ({i}, "
                  f"'Запись {i}', {i * 7 % 100000}.{i % 100:02d}, DATE '2024-01-01' + {i % 365}, "
                  f"'note; with a terminator -- {i}');\n")
    out.write("COMMIT;\n")
PY

create_db() {
    isql-fb -q -user "$FB_USER" -password "$FB_PASSWORD" >/dev/null <<SQL
CREATE DATABASE '$(conn "$1")' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;
SQL
}

count_rows() {
    echo "SELECT COUNT(*) FROM BENCH;" |
        isql-fb -q -user "$FB_USER" -password "$FB_PASSWORD" "$(conn "$1")" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}'
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

velmo_times=()
isql_times=()
echo "script: $statements INSERT statements, $runs runs each, server 127.0.0.1/$FB_PORT"
for run in $(seq 1 "$runs"); do
    create_db "velmo$run"
    start=$(now)
    inner=$("$driver" "$(conn "velmo$run")" "$FB_USER" "$FB_PASSWORD" "$script" UTF8)
    t=$(elapsed "$start" "$(now)")
    rows=$(count_rows "velmo$run")
    [ "$rows" = "$statements" ] || { echo "TIBScript left $rows rows" >&2; exit 1; }
    velmo_times+=("$t")

    create_db "isql$run"
    start=$(now)
    isql-fb -q -user "$FB_USER" -password "$FB_PASSWORD" -ch UTF8 -i "$script" "$(conn "isql$run")" >/dev/null
    ti=$(elapsed "$start" "$(now)")
    rows=$(count_rows "isql$run")
    [ "$rows" = "$statements" ] || { echo "isql-fb left $rows rows" >&2; exit 1; }
    isql_times+=("$ti")
    printf 'run %d: TIBScript %ss (script alone %ss)   isql-fb -i %ss\n' "$run" "$t" "${inner%% *}" "$ti"
done

mv=$(median "${velmo_times[@]}")
mi=$(median "${isql_times[@]}")
printf 'median: TIBScript %ss   isql-fb -i %ss   ratio TIBScript/isql %s\n' "$mv" "$mi" \
    "$(awk -v a="$mv" -v b="$mi" 'BEGIN { printf "%.2f", a / b }')"
