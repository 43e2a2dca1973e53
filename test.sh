#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests: the PC-model
# suites on the real KORVE.COM and the end-to-end runs in DOSBox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${KORVE_BUILD:-$here/build}
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
