#!/usr/bin/env bash
# Installs what building and testing KORVE needs on a Debian machine, if it
# is missing: the target toolchain (g++ with 32-bit multilib headers, binutils),
# NASM for the clients written in assembly, bcc (dev86, with its assembler,
# linker and DOS library) for the client built by a second C compiler, CMake, GoogleTest, the Unicorn CPU
# emulator for the PC model, DOSBox with a private X server and xdotool, and
# DOSBox-X (the `emulators` npm package, pinned in e2e/package.json) for the
# end-to-end runs; for the page in web/, Debian's chromium (large: installed
# only where it is missing) and js-dos, marked and playwright-core (web/package.json);
# for the release and its checks, mtools, dosfstools, unzip and faketime
# (release/packages.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake g++-multilib binutils nasm bcc bin86 elks-libc libunicorn-dev libgtest-dev googletest python3)
for list in "$here/e2e/packages.txt" "$here/web/packages.txt" "$here/release/packages.txt"; do
    [ -f "$list" ] || continue
    while read -r p; do
        [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p")
    done < "$list"
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm come with the machine; Debian's packages where they do not.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# DOSBox-X in Node: the version in e2e/package.json, from the lock file (which
# names no download host: npm takes the package from its configured registry).
e2e="$here/e2e"
if [ -f "$e2e/package.json" ]; then
    want=$(node -p 'require(process.argv[1]).dependencies.emulators' "$e2e/package.json")
    have=$(node -p 'try { require(process.argv[1]).version } catch (e) { "" }' \
        "$e2e/node_modules/emulators/package.json")
    if [ "$want" != "$have" ]; then
        echo "setup: installing emulators $want (npm) into e2e/node_modules"
        (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
    fi
fi

# The page's packages, as web/package-lock.json pins them (no download host
# named there either). playwright-core drives the system's chromium: it must
# not fetch a browser of its own.
web="$here/web"
if [ -f "$web/package-lock.json" ]; then
    stale=""
    for pkg in js-dos marked playwright-core; do
        want=$(node -p 'require(process.argv[1]).dependencies[process.argv[2]]' "$web/package.json" "$pkg")
        have=$(node -p 'try { require(process.argv[1]).version } catch (e) { "" }' \
            "$web/node_modules/$pkg/package.json")
        [ "$want" = "$have" ] || stale="$stale $pkg@$want"
    done
    if [ -n "$stale" ]; then
        echo "setup: installing$stale (npm) into web/node_modules"
        (cd "$web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error </dev/null)
    fi
fi
