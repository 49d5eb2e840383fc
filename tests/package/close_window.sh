#!/usr/bin/env bash
# Driver for tests/lab/xvfb_desktop.sh --then: the main window is up; says its title, keeps a
# screenshot in PACKAGE_SHOTS when set, closes the window with Esc and waits for the program
# to end.
set -euo pipefail
: "${DISPLAY:?}" "${TRELLION_PID:?}" "${TRELLION_WINDOW:?}"
echo "close_window: Trellion shows \"$(xdotool getwindowname "$TRELLION_WINDOW")\""
if [[ -n ${PACKAGE_SHOTS:-} ]] && command -v import >/dev/null; then
    import -window root "$PACKAGE_SHOTS/first-start.png"
fi
xdotool windowfocus --sync "$TRELLION_WINDOW"
xdotool key Escape
# Ended, or a zombie its parent has not collected yet. Generous: the machine may be busy.
for _ in $(seq 600); do
    state=$(awk '{ print $3 }' "/proc/$TRELLION_PID/stat" 2>/dev/null || echo gone)
    if [[ $state == gone || $state == Z ]]; then
        echo "close_window: Esc closed the window and the program ended"
        exit 0
    fi
    sleep 0.1
done
echo "close_window: FAILED: the program still runs 60 s after Esc"
exit 1
