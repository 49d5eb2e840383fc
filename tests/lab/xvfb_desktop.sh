#!/usr/bin/env bash
# Runs Trellion on a virtual X display (Xvfb) inside the network lab, for a person or a script
# to drive with real X input. Run it through the lab:
#   tests/lab/lab.sh run [lab options] -- tests/lab/xvfb_desktop.sh [options] PROGRAM
# Options:
#   --then DRIVER   run DRIVER once the window is up (with DISPLAY, TRELLION_PID,
#                   TRELLION_WINDOW and TRELLION_CONFIG set), then end everything; its
#                   status is ours
#   --ready FILE    write the display (":N") to FILE once the window is up
#   --size WxH      screen size (default 1024x768)
# Without --then it waits until the program ends (close its window, or stop the run).
# Exit status: the driver's (or the program's); 77 when Xvfb or a tool is missing.
set -euo pipefail

driver=""
ready=""
size=1024x768
while [ $# -gt 1 ]; do
    case "$1" in
    --then) driver=$2; shift 2 ;;
    --ready) ready=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--then DRIVER] [--ready FILE] [--size WxH] PROGRAM" >&2; exit 2; }

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "xvfb_desktop: $tool is missing (bash scripts/deps.sh installs it): skipped"
        exit 77
    fi
done

work=$(mktemp -d /tmp/trellion-xvfb.XXXXXX)
xvfb_pid=""
program_pid=""
finish() {
    local status=$?
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# A display number of our own. Other X servers on this machine may run where they cannot see
# ours (another PID namespace) and take a low number over, lock file and socket included, so
# the search starts at a number drawn from our process id, well above the usual :0 and :99.
start_xvfb() {
    local number=$1
    [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && return 1
    Xvfb ":$number" -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if ! kill -0 "$xvfb_pid" 2>/dev/null; then
            xvfb_pid=""
            return 1
        fi
        if [ -S "/tmp/.X11-unix/X$number" ] &&
            DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    return 1
}
base=$((200 + $$ % 700))
display=""
for offset in $(seq 0 29); do
    if start_xvfb $((base + offset)); then
        display=":$((base + offset))"
        break
    fi
done
if [ -z "$display" ]; then
    echo "xvfb_desktop: Xvfb did not start on any display from :$base: $(cat "$work/xvfb.log" 2>/dev/null)"
    exit 77
fi
export DISPLAY=$display

# The program as on a desktop: the X platform, its own settings, runtime and data folders (its
# device store starts empty and never is the user's).
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" XDG_CACHE_HOME="$work/cache"
export XDG_DATA_HOME="$work/data"
mkdir -m 0700 "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
"$@" >"$work/program.log" 2>&1 &
program_pid=$!

# Its main window, by its title.
if ! window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Trellion - ' 2>/dev/null | head -n1) ||
    [ -z "$window" ]; then
    echo "xvfb_desktop: the main window did not appear; program output:"
    cat "$work/program.log"
    exit 1
fi
[ -n "$ready" ] && echo "$DISPLAY" >"$ready"
echo "xvfb_desktop: Trellion (pid $program_pid) shows window $window on DISPLAY=$DISPLAY"

if [ -n "$driver" ]; then
    status=0
    TRELLION_PID=$program_pid TRELLION_WINDOW=$window TRELLION_CONFIG="$XDG_CONFIG_HOME" \
        "$driver" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "xvfb_desktop: program output:"
        cat "$work/program.log"
    fi
    exit "$status"
fi
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"
