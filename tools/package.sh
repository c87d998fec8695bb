#!/usr/bin/env bash
# Builds the release: the 64-bit and the 32-bit programs optimised and
# stripped, packed with LIESMICH.txt as build/release/tamberlux-VERSION-win64.zip
# and -win32.zip, a SHA-256 file beside each. Prints the programs' sizes before
# and after stripping. Arguments go to CMake's configure step (CI passes
# -DTAMBERLUX_WERROR=ON).
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

rm -rf build/release
for arch in win64 win32; do
    echo "== release $arch"
    # From scratch: a release holds nothing of an earlier build.
    cmake --preset "$arch-release" --fresh "$@" >/dev/null
    cmake --build --preset "$arch-release" --clean-first
    cpack --preset "$arch-release"
done
# CPack's staging folder; the archives hold what it staged.
rm -rf build/release/_CPack_Packages

echo "== sizes in bytes (built, stripped in the archive)"
for arch in win64 win32; do
    for zip in build/release/tamberlux-*-"$arch".zip; do
        cmake -E tar tvf "$zip" | while read -r _ _ _ _ size _ _ _ name; do
            case $name in
            tamberlux.exe) built=build/$arch-release/app/$name ;;
            tamberlux-cli.exe) built=build/$arch-release/cli/$name ;;
            *) continue ;;
            esac
            printf '%-6s %-18s %9d %9d\n' "$arch" "$name" "$(stat -c %s "$built")" "$size"
        done
        printf '%-6s %-18s %19d\n' "$arch" "$(basename "$zip")" "$(stat -c %s "$zip")"
    done
done
