#!/usr/bin/env bash
# The built program driven with real X input (xdotool: pointer moves, clicks, typing; xclip:
# the clipboard) on a virtual display inside the network lab. Started by
#   tests/lab/lab.sh run [lab options] -- tests/lab/xvfb_desktop.sh --then tests/lab/xvfb_smoke.sh PROGRAM
# which sets DISPLAY, TRELLION_PID, TRELLION_WINDOW and TRELLION_CONFIG. Expects the lab of
# test lab_xvfb_smoke (tests/CMakeLists.txt): hosts 198.51.100.7 and .9 inside the typed range,
# .40 outside it.
# Steps: click Manual, click into each part of both address fields and type the range, click
# Start Scan and wait for the finish message; dismiss it; right click the first row and copy
# its address; let .9 answer with another MAC and sweep the range again: its row is marked, and
# hovering it shows the row's tooltip; start a full sweep and close the window with Esc halfway:
# the process ends.
# With SMOKE_SHOTS=DIR, screenshots of each step are kept there.
set -euo pipefail

for tool in xdotool xclip; do
    if ! command -v "$tool" >/dev/null; then
        echo "smoke: $tool is missing (bash scripts/deps.sh installs it): skipped"
        exit 77
    fi
done
: "${DISPLAY:?}" "${TRELLION_PID:?}" "${TRELLION_WINDOW:?}" "${TRELLION_CONFIG:?}"
window=$TRELLION_WINDOW

fail() {
    echo "smoke: FAILED: $*"
    shot failure
    exit 1
}
shot() {
    if [ -n "${SMOKE_SHOTS:-}" ] && command -v import >/dev/null; then
        mkdir -p "$SMOKE_SHOTS"
        import -window root "$SMOKE_SHOTS/$1.png" 2>/dev/null || true
    fi
}
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# Dialog units to pixels as the program lays its window out (base units 6 x 13, rounded).
px_x() { echo $((($1 * 6 + 2) / 4)); }
px_y() { echo $((($1 * 13 + 4) / 8)); }
# "x y" of the centre of a template rectangle (x, y, width, height in dialog units).
centre() {
    local left top right bottom
    left=$(px_x "$1") top=$(px_y "$2") right=$(px_x $(($1 + $3))) bottom=$(px_y $(($2 + $4)))
    echo $(((left + right) / 2)) $(((top + bottom) / 2))
}
# "x y" of the middle of part PART (0-3) of an address field at template x, y, width, height.
address_part() {
    local left top right bottom
    left=$(px_x "$1") top=$(px_y "$2") right=$(px_x $(($1 + $3))) bottom=$(px_y $(($2 + $4)))
    echo $((left + (right - left) * (2 * $5 + 1) / 8)) $(((top + bottom) / 2))
}

# A real pointer move and click at a point of the main window.
click_at() {
    xdotool mousemove --window "$window" "$1" "$2" sleep 0.1 click "${3:-1}"
    sleep 0.2
}
# The id of a shown window whose title matches, or nothing.
find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }
# State and start time of the program's process (fields 3 and 22 of /proc/PID/stat), so that
# another process given the same number later is not taken for it.
process_state() {
    local stat
    stat=$(cat "/proc/$TRELLION_PID/stat" 2>/dev/null) || return 1
    # shellcheck disable=SC2086 # the fields after the command name, split on purpose
    set -- ${stat##*) }
    echo "$1 ${20}"
}
program_start=$(process_state | cut -d' ' -f2 || true)
[ -n "$program_start" ] || fail "the program is not running"
program_running() {
    local state
    state=$(process_state) || return 1
    [ "${state% *}" != Z ] && [ "${state#* }" = "$program_start" ]
}

# Template rectangles of the main window (ui/res/dialog_templates.cpp).
read -r manual_x manual_y < <(centre 244 73 9 8)
read -r automatic_x automatic_y < <(centre 183 73 9 8)
read -r start_x start_y < <(centre 188 118 94 24)
list_left=$(px_x 7) list_top=$(px_y 154)

shot 1-started

# Manual mode, then the range typed part by part into both fields, each part clicked first.
click_at "$manual_x" "$manual_y"
octets_start=(198 51 100 5)
octets_end=(198 51 100 30)
for part in 0 1 2 3; do
    read -r x y < <(address_part 183 88 81 13 "$part")
    click_at "$x" "$y"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "${octets_start[$part]}"
done
for part in 0 1 2 3; do
    read -r x y < <(address_part 282 88 81 13 "$part")
    click_at "$x" "$y"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 30 "${octets_end[$part]}"
done
shot 2-range-typed

# Start Scan with the mouse; the finish message box (title "Trellion") shows the sweep ended.
# Sets message to the box's window.
sweep_to_message() {
    xdotool mousemove --window "$window" "$start_x" "$start_y"
    sleep 0.3
    clicked=$(now)
    xdotool click 1
    message=""
    for _ in $(seq 600); do
        message=$(find_window '^Trellion$')
        [ -n "$message" ] && break
        sleep 0.02
    done
    finished=$(now)
    [ -n "$message" ] || fail "no finish message within 12 s of the click on Start Scan"
    echo "smoke: click on Start Scan to finish message: $(seconds "$clicked" "$finished") s"
}
# Enter dismisses the message box.
dismiss_message() {
    xdotool windowfocus --sync "$message"
    xdotool key Return
    for _ in $(seq 100); do
        [ -z "$(find_window '^Trellion$')" ] && break
        sleep 0.05
    done
    [ -z "$(find_window '^Trellion$')" ] || fail "the finish message did not close"
}
sweep_to_message
shot 3-finish-message

# The click reached the button and the typed range was used: Start writes what it sweeps.
conf="$TRELLION_CONFIG/Corvalis/Trellion.conf"
grep -q '^Automatic=0$' "$conf" || fail "Manual was not chosen: $(cat "$conf")"
grep -q '^StartHostAddress=198.51.100.5$' "$conf" || fail "start address: $(cat "$conf")"
grep -q '^EndHostAddress=198.51.100.30$' "$conf" || fail "end address: $(cat "$conf")"
echo "smoke: Manual, both address fields and Start Scan answered the mouse: $(grep -E '^(Automatic|StartHostAddress|EndHostAddress)=' "$conf" | tr '\n' ' ')"

dismiss_message

# Right click on the first row (198.51.100.7, the lowest address found), then the menu's only
# entry, "Copy IP Address", chosen with the keyboard; the clipboard holds the address.
row_x=$((list_left + 70)) row_y=$((list_top + 1 + 28 + 13))
click_at "$row_x" "$row_y" 3
shot 4-context-menu
xdotool key Down Return
sleep 0.3
copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
[ "$copied" = 198.51.100.7 ] || fail "clipboard holds '$copied', not 198.51.100.7"
echo "smoke: right click and Copy IP Address put $copied on the clipboard"

# .9 answers with another MAC; the same range swept again marks its row (the second one: .7,
# .9, .20). Hovering it shows a tooltip window beside the pointer; its text (the mark's reason)
# is only seen on the screenshot, X does not hand it out.
"$TRELLION_LAB_CTL" set-mac 198.51.100.9 02:00:00:00:00:09
"$TRELLION_LAB_CTL" neigh-flush
sweep_to_message
dismiss_message
shot 6-marked
# The shown top-level windows, tooltips included (they carry no title).
visible_windows() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        if xwininfo -id "$id" 2>/dev/null | grep 'Map State:' | grep -q IsViewable; then
            echo "$id"
        fi
    done | sort
    return 0
}
# Qt shows tooltips in the active window: the pointer first rests outside the list.
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 5 5
sleep 0.3
before_hover=$(visible_windows)
row_y=$((list_top + 1 + 28 + 26 + 13))
xdotool mousemove --window "$window" "$row_x" "$row_y" sleep 0.1 mousemove_relative 2 0
tooltip=""
for _ in $(seq 60); do
    tooltip=$(comm -13 <(echo "$before_hover") <(visible_windows) | head -n1)
    [ -n "$tooltip" ] && break
    sleep 0.1
done
[ -n "$tooltip" ] || fail "no tooltip within 6 s of hovering the marked row"
shot 7-tooltip
eval "$(xdotool getmouselocation --shell)"
pointer_x=$X pointer_y=$Y
eval "$(xdotool getwindowgeometry --shell "$((tooltip))")"
((X >= pointer_x - 40 && X <= pointer_x + 300 && Y >= pointer_y - 40 && Y <= pointer_y + 100)) ||
    fail "a window at $X,$Y appeared, not beside the pointer at $pointer_x,$pointer_y"
((HEIGHT >= 30)) || fail "the tooltip is $HEIGHT pixels high: not the lines of a marked row"
echo "smoke: hovering the marked row showed a tooltip ${WIDTH}x$HEIGHT at $X,$Y"
xdotool mousemove --window "$window" 5 5
sleep 0.5

# A full sweep, closed with Esc while it runs: the process ends. Esc follows the click on
# Start Scan in the same stream of input, so the window takes it right after starting the
# sweep, which then still waits at least for its silent addresses: however fast the machine,
# Esc meets the sweep, not its finish message.
click_at "$automatic_x" "$automatic_y"
program_running || fail "the program ended on its own"
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" "$start_x" "$start_y" sleep 0.1
closed=$(now)
xdotool click 1 key Escape
give_up=$((${EPOCHREALTIME/./} + 10000000)) # microseconds
while program_running && ((${EPOCHREALTIME/./} < give_up)); do
    # The finish message would take the Esc meant for the window.
    [ -z "$(find_window '^Trellion$')" ] || fail "the sweep ended before Esc"
    sleep 0.01
done
ended=$(now)
program_running && fail "the program still runs 10 s after Esc"
echo "smoke: Esc mid-sweep to the end of the process: $(seconds "$closed" "$ended") s"
echo "smoke: passed"
