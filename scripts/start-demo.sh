#!/usr/bin/env bash
# Starts the built program on the demo: a local embedded database (no server
# needed) in ${XDG_DATA_HOME:-~/.local/share}/velmo, made from demo/demo.sql
# on the first run. Arguments, when given, go to the program unchanged (an
# unattended run, e.g. scripts/start-demo.sh -B).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
program=$(realpath "${VELMO_BUILD_DIR:-build}/src/velmo")
data=${XDG_DATA_HOME:-$HOME/.local/share}/velmo
settings=$data/velmo.settings

mkdir -p "$data/lock" "$data/backup"
# Embedded Firebird keeps its lock files there; the default folder belongs
# to the system's server and is not writable for an ordinary user.
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$data/lock}

if [ ! -f "$settings" ]; then
    python3 - "$repo/demo/velmo.settings.in" "$settings" "$data" "$repo/demo" <<'PY'
import sys
from xml.sax.saxutils import escape
template, target, data, demo = sys.argv[1:]
text = open(template, encoding="utf-8").read()
text = text.replace("@DATA@", escape(data)).replace("@DEMO@", escape(demo))
open(target, "w", encoding="utf-8").write(text)
PY
    echo "Demo settings written to $settings"
fi

# The window reads the settings file beside the program; point it at the
# demo's unless the user keeps a file of their own there.
# (An empty configuration that earlier builds left there holds nothing to keep.)
beside=$program.settings
stub='<?xml version="1.0" encoding="windows-1251"?>
<Settings Configured="True"/>'
if [ -f "$beside" ] && [ ! -L "$beside" ] && [ "$(cat "$beside")" = "$stub" ]; then
    rm -f "$beside"
fi
if [ ! -e "$beside" ] && [ ! -L "$beside" ]; then
    ln -s "$settings" "$beside"
fi

if [ ! -f "$data/demo.fdb" ]; then
    echo "Creating the demo database $data/demo.fdb"
    "$program" "-CF:$settings" "-CB:$repo/demo/demo.sql" || {
        echo "start-demo: the demo database could not be created (see $program.except)" >&2
        exit 1
    }
fi

exec "$program" "$@"
