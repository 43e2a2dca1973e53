#!/usr/bin/env bash
# Installs what is missing, builds KORVE.COM and the monitor, and runs them in
# DOSBox: in a window where there is a display, otherwise headless for a few
# seconds, printing the monitor's screen as text. `./run.sh --shell [DIR]`:
# a DOS prompt in a DOSBox window with KORVE installed and DIR as C:\USER.
# `./run.sh --demo`: DEMO.COM in mode 13h (headless: a timed run, its last
# frame saved as build/demo.png and described).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${KORVE_BUILD:-$here/build}
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; exit 1; }
if [ "${1:-}" = "--shell" ]; then
    # A DOS prompt with KORVE installed and your folder (default dos-user/) as C:\USER.
    exec python3 "$here/e2e/run_shell.py" "$build/dos" --folder "${2:-$here/dos-user}"
fi
# --demo: KORVE and DEMO.COM, in a window or headless ([--headless] [--seconds N] [--out FILE.png]).
if [ "${1:-}" = "--demo" ]; then
    exec python3 "$here/e2e/run_demo.py" "$build/dos" "${@:2}"
fi
# --web: the page that runs KORVE in the browser, served on 127.0.0.1 until Ctrl-C.
if [ "${1:-}" = "--web" ]; then
    exec node "$here/web/serve.mjs" "$build/site" "${@:2}"
fi
exec python3 "$here/e2e/run_monitor.py" "$build/dos" "$@"
