#!/usr/bin/env bash
# Checks the user units of trellion-scan watch as systemd reads them: known keys in the right
# sections, a program that exists (this build's), the timer's service, and the man page their
# Documentation= names. Any complaint fails. Then installs them as a package build would
# (DESTDIR) and checks where they land and which program they start.
#   verify_watch_units.sh BUILD_DIR MAN_PAGE
set -euo pipefail
build=$1
man_page=$2
units=$build/res/systemd/check
if ! command -v systemd-analyze >/dev/null || ! command -v man >/dev/null; then
    echo "skipped: systemd-analyze or man is not installed (systemd, man-db)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/man/man1" "$scratch/runtime"
cp "$man_page" "$scratch/man/man1/"
chmod 0700 "$scratch/runtime"
status=0
output=$(MANPATH="$scratch/man" XDG_RUNTIME_DIR="$scratch/runtime" \
    systemd-analyze --user verify "$units/trellion-watch.timer" "$units/trellion-watch.service" 2>&1) ||
    status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    printf '%s\n' "$output"
    echo "systemd-analyze verify: status $status"
    exit 1
fi

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
unit_dir=$(sed -n 's/^TRELLION_SYSTEMD_USER_UNIT_DIR:STRING=//p' "$build/CMakeCache.txt")
DESTDIR="$scratch/root" cmake --install "$build" --component watch >/dev/null
installed="$scratch/root$prefix/$unit_dir"
test -f "$installed/trellion-watch.timer"
grep -qx "ExecStart=$prefix/bin/trellion-scan watch" "$installed/trellion-watch.service"
echo "trellion-watch.service and .timer verify cleanly; installed in $prefix/$unit_dir"
