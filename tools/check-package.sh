#!/usr/bin/env bash
# Checks the release archives that tools/package.sh made, as a user gets them:
# their checksums and contents, that the programs import system DLLs only and
# carry the version of the build, the LIESMICH.txt's form, and, unpacked into a
# folder with a space and umlauts in its name, that the 64-bit program shows its
# dialog under Wine (screenshot build/win64-release/screenshot.png) and the
# console program renames a project. Wine runs in a prefix of the release
# build's own, apart from the one the tests use.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
release=$PWD/build/release
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/win64-release/CMakeCache.txt)
[ -n "$version" ] || { echo "no version in build/win64-release: run tools/package.sh first" >&2; exit 1; }

# DLLs that every Windows has in its system folder; msvcrt.dll is the
# system's own C run time, not the compiler's.
system_dlls=" advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll "

work=$(mktemp -d)
wine=$PWD/cmake/wine.sh
wine_build=$PWD/build/win64-release
started=""
cleanup() {
    [ -z "$started" ] || "$wine" stop "$wine_build" >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() { echo "FAILED: $*"; status=1; }

for arch in win64 win32; do
    tools=$([ $arch = win64 ] && echo x86_64-w64-mingw32 || echo i686-w64-mingw32)
    zip=tamberlux-$version-$arch.zip
    echo "== $zip"
    [ -f "$release/$zip" ] || { fail "$zip missing"; continue; }
    (cd "$release" && sha256sum --quiet -c "$zip.sha256") || fail "$zip: checksum"

    contents=$(cmake -E tar tf "$release/$zip" | sort | tr '\n' ' ')
    [ "$contents" = "LIESMICH.txt tamberlux-cli.exe tamberlux.exe " ] || fail "$zip holds: $contents"

    dir="$work/$arch/Jürgen Müller/Downloads/tamberlux-$version-$arch"
    mkdir -p "$dir"
    (cd "$dir" && cmake -E tar xf "$release/$zip")

    for exe in tamberlux.exe tamberlux-cli.exe; do
        dlls=$($tools-objdump -p "$dir/$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
        echo "$exe imports: $dlls"
        for dll in $dlls; do
            case $system_dlls in *" $dll "*) ;; *) fail "$exe imports $dll, not a system DLL" ;; esac
        done
        rc=$($tools-windres -i "$dir/$exe" -O rc)
        IFS=. read -r major minor patch <<<"$version"
        for want in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
            "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
            "VALUE \"ProductName\", \"Tamberlux\"" "VALUE \"OriginalFilename\", \"$exe\"" \
            "VALUE \"FileDescription\"" "VALUE \"Translation\", 0x407, 1252"; do
            grep -qF "$want" <<<"$rc" || fail "$exe: no $want in its version resource"
        done
        grep -qF 'requestedExecutionLevel level=""asInvoker""' <<<"$rc" || fail "$exe: no asInvoker in its manifest"
    done

    readme=$dir/LIESMICH.txt
    [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "LIESMICH.txt has no UTF-8 mark"
    iconv -f UTF-8 -t UTF-16 "$readme" >/dev/null || fail "LIESMICH.txt is not UTF-8"
    [ "$(grep -c $'\r$' "$readme")" = "$(wc -l <"$readme")" ] || fail "LIESMICH.txt has a line without CRLF"
    grep -q "Tamberlux $version" "$readme" || fail "LIESMICH.txt does not name version $version"
done

echo "== the 64-bit programs from the unpacked archive under Wine"
dir="$work/win64/Jürgen Müller/Downloads/tamberlux-$version-win64"
mkdir -p "$dir/NewDemo"
printf '# Microsoft Developer Studio Project File - Name="Demo"\r\n' >"$dir/NewDemo/Demo.dsp"
started=yes
"$wine" start "$wine_build" >/dev/null
display=$(cat "$wine_build/wine/display")

# Started with a project file, as when one is dropped on the program; it stays
# open until Wine is stopped at the end.
(cd "$dir" && exec "$wine" run "$wine_build" tamberlux.exe 'NewDemo\Demo.dsp') &
shown=""
for _ in $(seq 60); do
    if DISPLAY=$display xwininfo -name Tamberlux >/dev/null 2>&1; then shown=yes; break; fi
    sleep 0.5
done
if [ -n "$shown" ]; then
    sleep 1
    DISPLAY=$display import -window root "$wine_build/screenshot.png"
    echo "dialog shown: $wine_build/screenshot.png"
else
    fail "tamberlux.exe showed no dialog"
fi

out=$(cd "$dir" && "$wine" run "$wine_build" tamberlux-cli.exe --version | tr -d '\r')
[ "$out" = "tamberlux-cli $version" ] || fail "tamberlux-cli --version says: $out"
(cd "$dir" && "$wine" run "$wine_build" tamberlux-cli.exe 'NewDemo\Demo.dsp' >/dev/null 2>&1) ||
    fail "tamberlux-cli could not rename the demo project"
grep -q 'Name="NewDemo"' "$dir/NewDemo/NewDemo.dsp" 2>/dev/null || fail "tamberlux-cli did not rename Demo.dsp"

[ $status -eq 0 ] && echo "package checked"
exit $status
