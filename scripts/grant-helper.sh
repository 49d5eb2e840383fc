#!/usr/bin/env bash
# Gives the ARP helper its one capability, CAP_NET_RAW, so that an ordinary user's sweeps send
# their own ARP requests (fast, and exact when the system's neighbour cache is stale) while
# Trellion itself runs without privileges. As root it grants at once; otherwise through sudo,
# which asks for a password only on a terminal (without one, sudo -n: no prompt, no hang).
# Never fails the caller: without the capability Trellion uses the kernel's slower resolution.
#
#   grant-helper.sh HELPER
#
# Only a file that no one else controls is granted: after every link is resolved, a regular
# file owned by root or the invoking user (with sudo: the user who called it), written by no
# one else, in folders that only they may change (or, sticky like /tmp, where no one else may
# move what is theirs). setcap itself follows links in the folders of a path.
set -uo pipefail
helper=${1:?usage: grant-helper.sh HELPER}
[[ -f $helper ]] || exit 0

# not_trusted PATH: why PATH (resolved, no links) may be changed by someone else; nothing when
# it may not.
not_trusted() {
    local path=$1 owner mode uid
    uid=$(id -u)
    [[ -f $path && ! -L $path ]] || { echo "$path is not a regular file"; return; }
    while :; do
        read -r owner mode < <(stat -c '%u %a' -- "$path") || { echo "$path cannot be read"; return; }
        if [[ $owner != 0 && $owner != "$uid" && ! ($uid == 0 && $owner == "${SUDO_UID:-0}") ]]; then
            echo "$path belongs to another user (uid $owner)"
            return
        fi
        if ((8#$mode & 8#022)) && { [[ ! -d $path ]] || ! ((8#$mode & 8#1000)); }; then
            echo "$path may be changed by others (mode $mode)"
            return
        fi
        [[ $path == / ]] && return
        path=$(dirname -- "$path")
    done
}

real=$(realpath -e -- "$helper") || exit 0
# A capability on a file system mounted nosuid has no effect; the helper then says so and
# Trellion falls back by itself, but the user should know why, on every run.
if command -v findmnt >/dev/null &&
    findmnt -n -o OPTIONS -T "$real" 2>/dev/null | tr , '\n' | grep -qx nosuid; then
    echo "grant: $real is on a file system mounted nosuid, where the capability has no effect"
fi
reason=$(not_trusted "$real")
if [[ -n $reason ]]; then
    echo "grant: not granted: $reason; Trellion uses the kernel's slower resolution"
    exit 0
fi
helper=$real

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
exit 0
