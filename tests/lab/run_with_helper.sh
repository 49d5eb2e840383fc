#!/usr/bin/env bash
# run_with_helper.sh HELPER [--as-root] -- PROGRAM [ARGS...]
# Runs inside the lab's client as root (tests/lab/lab.sh run ... -- run_with_helper.sh ...):
# installs a copy of HELPER with CAP_NET_RAW granted by setcap, and an unprivileged copy beside
# it, then runs PROGRAM as nobody with no capabilities of its own. PROGRAM finds the copies in
# TRELLION_TEST_ARP_HELPER and TRELLION_TEST_ARP_HELPER_PLAIN, and a granted copy on a nosuid
# mount in TRELLION_TEST_ARP_HELPER_NOSUID (empty when none could be made). Exit 77 when the capability
# cannot be granted here. Unlike lab.sh's --as-nobody, the bounding set is left whole and
# no_new_privs unset: both would keep the file capability from taking effect.
# With --as-root PROGRAM stays root, to start the copies as ordinary users itself and to watch
# the lab's wire while they run.
set -euo pipefail
helper=$1
shift
as_root=0
[[ ${1:-} == --as-root ]] && as_root=1 && shift
[[ ${1:-} == -- ]] && shift
skip() {
    echo "run_with_helper: $*" >&2
    exit 77
}
[[ $(id -u) -eq 0 ]] || skip "needs root to grant the capability"
command -v setcap >/dev/null || skip "no setcap (Debian: libcap2-bin)"
getent passwd nobody >/dev/null || skip "no user nobody"

# A place whose file system keeps file capabilities (xattrs, no nosuid) and that nobody can enter.
directory=""
for parent in /var/tmp /tmp "$(dirname "$helper")"; do
    [[ -d $parent ]] || continue
    if findmnt -n -o OPTIONS -T "$parent" | tr , '\n' | grep -qx nosuid; then
        continue
    fi
    candidate=$(mktemp -d "$parent/trellion-helper.XXXXXX")
    chmod 0755 "$candidate"
    install -m 0755 "$helper" "$candidate/trellion-arp-helper"
    if setcap cap_net_raw+ep "$candidate/trellion-arp-helper" 2>/dev/null; then
        directory=$candidate
        break
    fi
    rm -rf "$candidate"
done
[[ -n $directory ]] || skip "no file system here keeps file capabilities"
trap 'umount "$directory/nosuid" 2>/dev/null || true; rm -rf "$directory"' EXIT
mkdir -m 0755 "$directory/plain"
install -m 0755 "$helper" "$directory/plain/trellion-arp-helper"
# A granted copy on a file system mounted nosuid, where the grant has no effect (the mount lives
# in the mount namespace of ip netns exec, and goes with it at the latest).
nosuid_helper=""
mkdir -m 0755 "$directory/nosuid"
if mount -t tmpfs -o nosuid,mode=0755,size=8m trellion-nosuid "$directory/nosuid" 2>/dev/null; then
    install -m 0755 "$helper" "$directory/nosuid/trellion-arp-helper"
    if setcap cap_net_raw+ep "$directory/nosuid/trellion-arp-helper" 2>/dev/null; then
        nosuid_helper=$directory/nosuid/trellion-arp-helper
    fi
fi
mkdir -m 0700 "$directory/home"
chown nobody "$directory/home"

status=0
if ((as_root)); then
    TRELLION_TEST_ARP_HELPER=$directory/trellion-arp-helper \
        TRELLION_TEST_ARP_HELPER_PLAIN=$directory/plain/trellion-arp-helper \
        TRELLION_TEST_ARP_HELPER_NOSUID=$nosuid_helper "$@" || status=$?
    exit "$status"
fi
HOME=$directory/home TMPDIR=$directory/home \
    TRELLION_TEST_ARP_HELPER=$directory/trellion-arp-helper \
    TRELLION_TEST_ARP_HELPER_PLAIN=$directory/plain/trellion-arp-helper \
    TRELLION_TEST_ARP_HELPER_NOSUID=$nosuid_helper \
    setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "$@" || status=$?
exit "$status"
