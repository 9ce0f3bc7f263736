#!/usr/bin/env bash
# Builds Velmo with ThreadSanitizer and runs the whole suite under it (server,
# unit, GUI and display tests, and every run of the program they start), then
# sorts the reports with scripts/tsan-summary.py.
#
#   scripts/tsan-suite.sh [LOG_DIR] [ctest arguments...]
#
# The build goes to build-tsan (or $VELMO_BUILD_DIR); each program writes its
# reports to LOG_DIR/tsan.<program>.<pid> (default: build-tsan/tsan-logs, emptied
# first). Reports do not fail the tests; the summary's exit code says whether
# one is on our own code. Qt and the client library are not built for the
# checker, so reports wholly inside them are listed apart.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELMO_BUILD_DIR:-build-tsan}
logs=${1:-$build/tsan-logs}
shift || true

VELMO_BUILD_DIR=$build VELMO_CMAKE_ARGS="-DVELMO_TSAN=ON ${VELMO_CMAKE_ARGS:-}" scripts/build.sh
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)
find "$logs" -maxdepth 1 -name 'tsan.*' -delete

# die_after_fork=0: QProcess forks a threaded test program, and the child only
# sets itself up and execs. exitcode=0: a report alone does not fail a test.
export TSAN_OPTIONS="log_path=$logs/tsan log_exe_name=1 die_after_fork=0 exitcode=0 ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
unset ISC_USER ISC_PASSWORD
status=0
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 1500 "$@") || status=$?
python3 scripts/tsan-summary.py "$logs" || status=$?
exit "$status"
