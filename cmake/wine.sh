#!/usr/bin/env bash
# Runs the build's Windows programs under Wine: a prefix private to the build
# folder, one wineserver and one Xvfb display kept for a whole test run.
#   wine.sh start BUILD           make the prefix, start Xvfb and a persistent wineserver
#   wine.sh run BUILD PROGRAM...  run a program in that prefix (on that display, if started)
#   wine.sh stop BUILD            stop the wineserver and Xvfb
set -u
cmd=$1
build=$(cd "$2" && pwd)
shift 2

state="$build/wine"
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export WINEARCH=win64

ensure_prefix() {
    # Several tests may start at once; only one of them makes the prefix.
    exec 9>"$state/prefix.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.tamberlux-ready" ]; then
        rm -rf "$WINEPREFIX"
        DISPLAY= wineboot --init >"$state/wineboot.log" 2>&1
        wineserver -w
        touch "$WINEPREFIX/.tamberlux-ready"
    fi
    if [ ! -f "$WINEPREFIX/.tamberlux-unmanaged" ]; then
        # Xvfb runs no window manager: Wine then draws the windows' frames
        # itself, as Windows does, and hiding a window no longer waits two
        # seconds for a manager's answer that never comes.
        DISPLAY= wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$state/wineboot.log" 2>&1
        wineserver -w
        touch "$WINEPREFIX/.tamberlux-unmanaged"
    fi
    flock -u 9
}

display_alive() {
    [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

case "$cmd" in
start)
    ensure_prefix
    # Wine's own Marlett (package fonts-wine), the font of the path box's
    # arrows: this Wine does not look for its own fonts where the package
    # puts them, but it does in the prefix's font folder.
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    [ -f "$fonts/marlett.ttf" ] || cp /usr/share/wine/fonts/marlett.ttf "$fonts/" 2>/dev/null || true
    if ! display_alive; then
        n=90
        while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
        setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
        echo $! >"$state/xvfb.pid"
        echo ":$n" >"$state/display"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    fi
    # A persistent server saves every test its start-up; it must not hold the
    # test runner's output pipe open.
    DISPLAY=$(cat "$state/display") setsid wineserver -p </dev/null >"$state/wineserver.log" 2>&1
    # Wine's background services start with the first program and inherit its
    # output; start them here, away from the test runner's pipes.
    DISPLAY=$(cat "$state/display") wine cmd.exe /c exit </dev/null >"$state/services.log" 2>&1
    echo "wine prefix $WINEPREFIX, display $(cat "$state/display")"
    ;;
run)
    ensure_prefix
    if display_alive; then
        export DISPLAY=$(cat "$state/display")
    fi
    exec wine "$@"
    ;;
stop)
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    if display_alive; then
        kill "$(cat "$state/xvfb.pid")"
    fi
    rm -f "$state/xvfb.pid" "$state/display"
    echo "wine stopped"
    ;;
*)
    echo "usage: wine.sh start|run|stop BUILD [PROGRAM...]" >&2
    exit 2
    ;;
esac
