#!/usr/bin/env bash
# Starts the built program.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${VELMO_BUILD_DIR:-build}/src/velmo"
# The program reads its settings from the file beside it and ends at once when
# they are not marked configured. Until there is a demo configuration, an
# empty configured one lets the window open.
settings="$program.settings"
if [[ ! -e "$settings" ]]; then
    printf '<?xml version="1.0" encoding="windows-1251"?>\n<Settings Configured="True"/>\n' >"$settings"
fi
exec "$program" "$@"
