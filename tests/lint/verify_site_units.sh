#!/usr/bin/env bash
# Checks the systemd units a site's sensor runs (docs/site/trellion-sensor.service and .timer,
# quoted by docs/devices.md) as systemd reads them: known keys in the right sections, the
# timer's service, the man page their Documentation= names, and a program that exists (this
# build's trellion-scan in place of /usr/bin's). Any complaint fails.
#   verify_site_units.sh SITE_DIR TRELLION_SCAN MAN_PAGE
set -euo pipefail
site=$1
program=$2
man_page=$3
if ! command -v systemd-analyze >/dev/null || ! command -v man >/dev/null; then
    echo "skipped: systemd-analyze or man is not installed (systemd, man-db)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/man/man1" "$scratch/units"
cp "$man_page" "$scratch/man/man1/"
cp "$site/trellion-sensor.service" "$site/trellion-sensor.timer" "$scratch/units/"
grep -q '^ExecStart=/usr/bin/trellion-scan ' "$scratch/units/trellion-sensor.service"
sed -i "s|^ExecStart=/usr/bin/trellion-scan |ExecStart=$program |" \
    "$scratch/units/trellion-sensor.service"
status=0
output=$(MANPATH="$scratch/man" systemd-analyze verify "$scratch/units/trellion-sensor.timer" \
    "$scratch/units/trellion-sensor.service" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    printf '%s\n' "$output"
    echo "systemd-analyze verify: status $status"
    exit 1
fi
echo "trellion-sensor.service and .timer verify cleanly"
