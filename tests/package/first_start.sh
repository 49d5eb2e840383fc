#!/usr/bin/env bash
# Inside the network lab's client, as root (tests/package/check_package.sh starts it through
# tests/lab/lab.sh): the installed programs as an ordinary user (nobody, no capabilities of
# its own) would run them from the menu or a terminal, with nothing set up beforehand.
#  1. trellion-scan sweeps the lab's /24 and takes the helper path: the package's grant works
#     and the program finds /usr/libexec/trellion/trellion-arp-helper by itself.
#  2. Trellion starts on a virtual X display with empty settings, shows its main window and
#     ends when the window is closed with Esc (tests/package/close_window.sh).
# With PACKAGE_SHOTS=DIR the window is kept as a screenshot there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "first_start: needs root (the lab's client)"; exit 77; }
command -v setpriv >/dev/null || { echo "first_start: setpriv is missing"; exit 77; }

home=$(mktemp -d /tmp/trellion-user.XXXXXX)
trap 'rm -rf "$home"' EXIT
chmod 0700 "$home"
chown nobody:nogroup "$home"
# The X servers' socket directory, as the system makes it at boot.
install -d -m 1777 /tmp/.X11-unix
if [[ -n ${PACKAGE_SHOTS:-} ]]; then
    install -d -o nobody "$PACKAGE_SHOTS"
fi
as_user() {
    env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home" LANG=C.UTF-8 \
        PACKAGE_SHOTS="${PACKAGE_SHOTS:-}" \
        setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "$@"
}

as_user /usr/bin/trellion-scan --format json --output "$home/sweep.json"
python3 - "$home/sweep.json" <<'PY'
import json, sys
sweep = json.load(open(sys.argv[1]))
found = [host["address"] for host in sweep["hosts"]]
print(f"first_start: trellion-scan as nobody: path {sweep['path']}, hosts {' '.join(found)}")
if sweep["path"] != "helper":
    sys.exit("first_start: FAILED: an ordinary user's sweep did not take the helper path")
missing = {"198.51.100.1", "198.51.100.7", "198.51.100.9"} - set(found)
if missing:
    sys.exit(f"first_start: FAILED: the sweep missed {sorted(missing)}")
PY

as_user "$here/../lab/xvfb_desktop.sh" --then "$here/close_window.sh" /usr/bin/Trellion
