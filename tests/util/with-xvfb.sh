#!/usr/bin/env bash
# Runs a test program on a private Xvfb display of its own, with Qt's xcb
# platform: what a window shows on a real X server (layout timing, exposure,
# the desktop's key bindings) differs from the offscreen platform.
#
#   with-xvfb.sh PROGRAM [ARGUMENTS...]
#
# Xvfb picks a free display itself (-displayfd), so tests may run in
# parallel. The display ends with the program; the program's exit code is
# the script's.
set -euo pipefail

command -v Xvfb >/dev/null || { echo "with-xvfb: Xvfb is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!

display=
for _ in $(seq 1 300); do
    if grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; then
        display=$(head -n 1 "$work/display")
        break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$display" ]; then
    echo "with-xvfb: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi

status=0
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
