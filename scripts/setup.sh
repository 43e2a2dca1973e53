#!/usr/bin/env bash
# Installs what building and testing KORVE needs on a Debian machine, if it
# is missing: the target toolchain (g++ with 32-bit multilib headers, binutils),
# NASM for the clients written in assembly, CMake, GoogleTest, the Unicorn CPU
# emulator for the PC model, and DOSBox with a private X server and xdotool
# for the end-to-end runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake g++-multilib binutils nasm libunicorn-dev libgtest-dev googletest python3)
if [ -f "$here/e2e/packages.txt" ]; then
    while read -r p; do
        [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p")
    done < "$here/e2e/packages.txt"
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
