#!/usr/bin/env bash
# Runs COMMAND with a session D-Bus of its own and a recording notification server on it.
#   with_session_bus.sh RECORDER -- COMMAND [ARGS...]
# RECORDER is the built notification_recorder. COMMAND gets DBUS_SESSION_BUS_ADDRESS and
# TRELLION_NOTIFICATION_RECORD, the file that receives one JSON line per Notify call (see
# notification_recorder.cpp). Exit status: COMMAND's; 77 when dbus-daemon is not installed.
set -euo pipefail
recorder=$1
shift
if [ "${1:-}" = "--" ]; then
    shift
fi
if ! command -v dbus-daemon >/dev/null; then
    echo "skipped: dbus-daemon is not installed (bash scripts/deps.sh)"
    exit 77
fi
config=$(cd "$(dirname "$0")" && pwd)/private_session_bus.conf
scratch=$(mktemp -d)
# Readable by a COMMAND that runs as another user; the record file is written by the recorder.
chmod 0755 "$scratch"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Generous bounds for a busy machine: they only end a start-up that has failed.
mkfifo "$scratch/address" "$scratch/ready"
dbus-daemon --config-file="$config" --print-address --nofork >"$scratch/address" &
pids+=($!)
if ! read -r -t 30 address <"$scratch/address" || [ -z "$address" ]; then
    echo "with_session_bus: dbus-daemon gave no address" >&2
    exit 1
fi
record=$scratch/notifications.jsonl
touch "$record"
chmod 0644 "$record"
DBUS_SESSION_BUS_ADDRESS=$address "$recorder" "$record" >"$scratch/ready" &
pids=("$!" "${pids[@]}")
if ! read -r -t 30 ready <"$scratch/ready" || [ "$ready" != "ready" ]; then
    echo "with_session_bus: the notification recorder did not start" >&2
    exit 1
fi

status=0
DBUS_SESSION_BUS_ADDRESS=$address TRELLION_NOTIFICATION_RECORD=$record "$@" || status=$?
exit "$status"
