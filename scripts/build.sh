#!/usr/bin/env bash
# Configures and builds Velmo into build/ (or $VELMO_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELMO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VELMO_CMAKE_ARGS:-}
cmake --build "$build" --parallel "$(nproc)"
