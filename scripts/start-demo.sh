#!/usr/bin/env bash
# Starts the built program.
set -euo pipefail
cd "$(dirname "$0")/.."
exec "${VELMO_BUILD_DIR:-build}/src/velmo" "$@"
