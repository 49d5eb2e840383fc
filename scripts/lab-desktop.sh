#!/usr/bin/env bash
# Brings up the network lab, starts Trellion inside it on a virtual X display (Xvfb) and leaves
# it there for a person or a script to drive with real X input. Needs root (the lab does).
#
#   bash scripts/lab-desktop.sh [--build DIR] [--ready FILE] [lab options...]
#
# --build DIR   the build to take the program from (default build/asan; it is built if needed)
# --ready FILE  write the display (":N") to FILE once the window is up, for scripts
# Lab options (tests/lab/lab.sh run, see docs/lab.md) replace the default hosts.
#
# It runs until Trellion ends (close its window) or until you press Ctrl-C; the lab is removed
# afterwards. From another shell, with the DISPLAY it prints:
#   xdotool search --name '^Trellion - '                   the main window's id
#   xdotool mousemove --window ID 352 211 click 1          Start Scan (window coordinates)
#   xdotool type 198.51.100.7 ; xdotool key Return         typing, keys
#   xclip -o -selection clipboard                          what Copy IP Address copied
#   import -window root /tmp/shot.png                      a screenshot of the whole display
# Pixel positions of the controls are their template rectangles (ui/res/dialog_templates.cpp) in
# dialog units times 1.5 across and 1.625 down; tests/lab/xvfb_smoke.sh computes them.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
ready=""
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --ready) ready=$2; shift 2 ;;
    *) break ;;
    esac
done
lab_args=("$@")
if [ ${#lab_args[@]} -eq 0 ]; then
    lab_args=(--gateway-name gateway.lab.test --host 198.51.100.7=printer.lab.test
              --host 198.51.100.12=nas.lab.test --host 198.51.100.15=tv-livingroom.lab.test
              --host 198.51.100.31=laptop-anna.lab.test --host 198.51.100.44)
fi

if [ ! -x "$build/ui/Trellion" ]; then
    echo "lab-desktop: building Trellion in $build"
    cmake -S . -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --target Trellion
fi
program=$(cd "$build/ui" && pwd)/Trellion

desktop_args=()
[ -n "$ready" ] && desktop_args+=(--ready "$ready")
echo "lab-desktop: starting the lab; Trellion will print the DISPLAY to drive (Ctrl-C ends it)"
exec tests/lab/lab.sh run "${lab_args[@]}" -- \
    "$(pwd)/tests/lab/xvfb_desktop.sh" "${desktop_args[@]}" "$program"
