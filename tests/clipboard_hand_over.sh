#!/usr/bin/env bash
# A copied address outlives Trellion. On a virtual X display of its own: with a clipboard
# manager running, a program that copied a text and ended as Trellion ends still has that
# text pasted afterwards; without one, it ends all the same. Skipped (77) without Xvfb.
#   clipboard_hand_over.sh PROBE MANAGER
set -euo pipefail
probe=$1 manager=$2
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/support/wait_until.sh
source "$(dirname "$(readlink -f "$0")")/support/wait_until.sh"

# Xvfb picks a free display and names it on the descriptor it is given.
Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_until 20 test -s "$work/display" || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*"
    exit 1
}

# Without a clipboard manager the program ends at once: there is nobody to hand over to.
timeout 60 "$probe" copy 198.51.100.9 >"$work/alone.log" || fail "the program did not end alone"
grep -qx copied "$work/alone.log" || fail "nothing was copied: $(cat "$work/alone.log")"

"$manager" >"$work/manager.log" 2>&1 &
pids+=($!)
wait_until 20 grep -qx ready "$work/manager.log" || fail "the clipboard manager did not start"

timeout 60 "$probe" copy 198.51.100.7 >"$work/copy.log" || fail "the program did not end"
grep -qx copied "$work/copy.log" || fail "nothing was copied: $(cat "$work/copy.log")"
grep -qx "saved 198.51.100.7" "$work/manager.log" ||
    fail "the clipboard manager got nothing: $(cat "$work/manager.log")"
pasted=$(timeout 60 "$probe" paste)
[[ $pasted == 198.51.100.7 ]] || fail "pasted [$pasted] after the program ended"
echo "pasted $pasted after the program ended"
