#!/usr/bin/env bash
# Installs what is missing, builds Velmo and runs every test (unit, server, gui).
# The server tests start a private Firebird server of their own on loopback.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
VELMO_CMAKE_ARGS="-DVELMO_WERROR=ON ${VELMO_CMAKE_ARGS:-}" scripts/build.sh
cd "${VELMO_BUILD_DIR:-build}"
unset ISC_USER ISC_PASSWORD
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --parallel "$(nproc)" "$@"
