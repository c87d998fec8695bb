#!/usr/bin/env bash
# Builds every preset and runs every test: natively with sanitizers, the 64-bit
# Windows build under Wine, the 32-bit Windows build linked only, a short
# smoke run of each fuzz target, and the release archives built and checked.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc)
for preset in native win64 win32 fuzz bench; do
    echo "== build $preset"
    cmake --preset "$preset" -DTAMBERLUX_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

status=0
for preset in native win64; do
    echo "== test $preset"
    ctest --preset "$preset" -j "$jobs" || status=1
done

echo "== fuzz smoke run"
for target in build/fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    corpus=$(mktemp -d)
    if "$target" -max_total_time=5 "$corpus" >"$corpus.log" 2>&1; then
        echo "$(basename "$target"): $(grep -o 'Done [0-9]* runs' "$corpus.log" || echo ok)"
    else
        echo "$(basename "$target") FAILED"; tail -30 "$corpus.log"; status=1
    fi
    rm -rf "$corpus" "$corpus.log"
done

echo "== release package"
tools/package.sh -DTAMBERLUX_WERROR=ON && tools/check-package.sh || status=1
exit $status
