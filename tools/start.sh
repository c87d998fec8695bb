#!/usr/bin/env bash
# Builds the 64-bit program and starts it under Wine with the given arguments.
# Without a display it runs on a virtual one and saves a screenshot of it as
# build/win64/screenshot.png.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$(nproc)"
exe=build/win64/app/tamberlux.exe
if [ -n "${DISPLAY:-}" ]; then
    exec cmake/wine.sh run build/win64 "$exe" "$@"
fi
cmake/wine.sh start build/win64 >/dev/null
trap 'cmake/wine.sh stop build/win64 >/dev/null' EXIT
cmake/wine.sh run build/win64 "$exe" "$@" &
sleep "${TAMBERLUX_SCREENSHOT_DELAY:-6}"
DISPLAY=$(cat build/win64/wine/display) import -window root build/win64/screenshot.png
echo "No display: the program ran on a virtual one; screenshot in build/win64/screenshot.png"
