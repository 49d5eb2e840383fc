#!/usr/bin/env bash
# Gives the ARP helper its one capability, CAP_NET_RAW, so that an ordinary user's sweeps send
# their own ARP requests (fast, and exact when the system's neighbour cache is stale) while
# Trellion itself runs without privileges. As root it grants at once; otherwise through sudo,
# which asks for a password only on a terminal (without one, sudo -n: no prompt, no hang).
# Never fails the caller: without the capability Trellion uses the kernel's slower resolution.
#
#   grant-helper.sh HELPER
set -uo pipefail
helper=${1:?usage: grant-helper.sh HELPER}
[[ -f $helper ]] || exit 0

# A rebuilt helper is a new file without the capability; one that has it is left alone.
if command -v getcap >/dev/null && getcap "$helper" 2>/dev/null | grep -q 'cap_net_raw[=+]ep'; then
    exit 0
fi
if ! command -v setcap >/dev/null; then
    echo "grant: setcap is missing (Debian: libcap2-bin); Trellion uses the kernel's slower resolution"
    exit 0
fi

grant=(setcap cap_net_raw+ep "$helper")
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "grant: without sudo, Trellion uses the kernel's slower resolution; as root run: ${grant[*]}"
        exit 0
    fi
    echo "grant: sudo setcap cap_net_raw+ep $helper: only this small helper may send ARP requests, so your sweeps are fast and exact while Trellion runs unprivileged"
    if [[ -t 0 ]]; then
        grant=(sudo "${grant[@]}")
    else
        grant=(sudo -n "${grant[@]}")
    fi
fi
if ! "${grant[@]}"; then
    echo "grant: not granted; Trellion uses the kernel's slower resolution (later: sudo ${grant[*]: -3})"
    exit 0
fi
# A capability on a file system mounted nosuid has no effect; the helper then says so and
# Trellion falls back by itself, but the user should know why.
if command -v findmnt >/dev/null &&
    findmnt -n -o OPTIONS -T "$helper" 2>/dev/null | tr , '\n' | grep -qx nosuid; then
    echo "grant: $helper is on a file system mounted nosuid, where the capability has no effect"
fi
exit 0
