#!/usr/bin/env bash
# scripts/grant-helper.sh, as scripts/start runs it: the helper gets CAP_NET_RAW as root and,
# for an ordinary user, through sudo without ever waiting for a password nobody can type; start
# goes on whatever happens; only a helper no one else controls is granted, and a nosuid mount is
# named on every run. sudo, setcap, getcap, findmnt and id are stand-ins on PATH that record
# what they were asked, so nothing here needs or gains a privilege; the files are real, and as
# root some belong to nobody.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/grant-helper.sh
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
failures=0
# The files are this user's: when that is not root, a sudo from it is what "root" stands for,
# and it is "the user".
real_uid=$(id -u)
user=$real_uid
((real_uid != 0)) || user=1000
export SUDO_UID=$real_uid

mkdir "$work/bin"
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
# sudo: asks for a password unless told it has none; with -n it refuses instead of asking.
cat >"$work/bin/sudo" <<'EOF'
#!/bin/bash
echo "sudo $*" >>"$FAKE_LOG"
noninteractive=0
[[ $1 == -n ]] && noninteractive=1 && shift
if [[ $FAKE_SUDO == password ]]; then
    ((noninteractive)) && { echo "sudo: a password is required" >&2; exit 1; }
    read -r -p "[sudo] password: " answer || exit 1
fi
FAKE_UID=0 exec "$@"
EOF
cat >"$work/bin/setcap" <<'EOF'
#!/bin/bash
echo "setcap $* as $FAKE_UID" >>"$FAKE_LOG"
[[ $FAKE_UID == 0 ]] || exit 1
echo "$1" >"$2.cap"
EOF
cat >"$work/bin/getcap" <<'EOF'
#!/bin/bash
[[ -f $1.cap ]] && echo "$1 $(tr + = <"$1.cap")"
exit 0
EOF
cat >"$work/bin/findmnt" <<'EOF'
#!/bin/sh
echo "${FAKE_MOUNT:-rw,relatime}"
EOF
chmod +x "$work/bin/"*

# run UID SUDO [already] [PATH-GIVEN]: runs the script without a terminal on the helper in
# $work/helper (or the path given, which leads there); prints its exit status, whether the
# helper has the capability afterwards, and what sudo and setcap were asked.
run() {
    local uid=$1 sudo=$2 already=${3:-} given=${4:-} helper=$work/helper/trellion-arp-helper status=0
    rm -f "$work/log" "$helper.cap" && touch "$work/log"
    [[ -z $already ]] || echo cap_net_raw+ep >"$helper.cap"
    FAKE_UID=$uid FAKE_SUDO=$sudo FAKE_LOG=$work/log PATH="$work/bin:$PATH" \
        timeout 10 bash "$script" "${given:-$helper}" </dev/null >"$work/out" 2>&1 || status=$?
    printf 'exit=%s granted=%s calls=[%s]' "$status" "$([[ -f $helper.cap ]] && echo yes || echo no)" \
        "$(sed "s|$helper|HELPER|" "$work/log" | paste -sd';')"
}

# A fresh helper folder, as a build makes it.
fresh() {
    rm -rf "$work/helper" "$work/g" && mkdir -m 755 "$work/helper" "$work/g" &&
        touch "$work/helper/trellion-arp-helper"
}

expect() { # NAME ACTUAL EXPECTED [LINE-IN-OUTPUT]
    if [[ $2 != "$3" ]]; then
        echo "FAIL: $1: got $2, expected $3"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    elif [[ -n ${4:-} ]] && ! grep -q -- "$4" "$work/out"; then
        echo "FAIL: $1: the output does not say \"$4\":"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

fresh
expect "root grants at once" "$(run 0 nopassword)" \
    "exit=0 granted=yes calls=[setcap cap_net_raw+ep HELPER as 0]"
expect "an ordinary user is granted through sudo, with one line saying what and why" \
    "$(run "$user" nopassword)" \
    "exit=0 granted=yes calls=[sudo -n setcap cap_net_raw+ep HELPER;setcap cap_net_raw+ep HELPER as 0]" \
    "sudo setcap cap_net_raw+ep .*helper: only this small helper may send ARP requests"
expect "without a terminal a password is never waited for, and start goes on" \
    "$(run "$user" password)" "exit=0 granted=no calls=[sudo -n setcap cap_net_raw+ep HELPER]" \
    "not granted; Trellion uses the kernel's slower resolution"
expect "a helper that has the capability is left alone" "$(run "$user" nopassword already)" \
    "exit=0 granted=yes calls=[]"
expect "a nosuid mount is named on every run, also when the capability is there" \
    "$(FAKE_MOUNT=rw,nosuid,nodev run "$user" nopassword already)" "exit=0 granted=yes calls=[]" \
    "trellion-arp-helper is on a file system mounted nosuid"
ln -s "$work/helper" "$work/g/helperdir"
expect "a link of the user's to the helper's folder: the helper itself is granted" \
    "$(run 0 nopassword "" "$work/g/helperdir/trellion-arp-helper")" \
    "exit=0 granted=yes calls=[setcap cap_net_raw+ep HELPER as 0]"

# What someone else may change is never granted, whoever asks and however it is reached.
chmod 777 "$work/helper"
expect "a helper in a folder that others may write to" \
    "$(run 0 nopassword "" "$work/g/helperdir/trellion-arp-helper")" "exit=0 granted=no calls=[]" \
    "not granted: .*/helper may be changed by others (mode 777)"
fresh
chmod 666 "$work/helper/trellion-arp-helper"
expect "a helper that others may write to" "$(run "$user" nopassword)" "exit=0 granted=no calls=[]" \
    "not granted: .*/trellion-arp-helper may be changed by others (mode 666)"
if ((real_uid == 0)); then
    # The folder of the issue: g/helperdir leads to a folder that nobody owns.
    fresh
    chown -R 65534:65534 "$work/helper"
    ln -s "$work/helper" "$work/g/helperdir"
    for uid in 0 "$user"; do
        expect "another user's helper in another user's folder, through a link to it (as $uid)" \
            "$(run "$uid" nopassword "" "$work/g/helperdir/trellion-arp-helper")" \
            "exit=0 granted=no calls=[]" \
            "not granted: .*trellion-arp-helper belongs to another user (uid 65534)"
    done
    chown 0:0 "$work/helper/trellion-arp-helper"
    expect "root's helper in a folder another user owns" \
        "$(run 0 nopassword "" "$work/g/helperdir/trellion-arp-helper")" "exit=0 granted=no calls=[]" \
        "not granted: .*/helper belongs to another user (uid 65534)"
else
    echo "skipped: files of another user are made only as root"
fi

if ((failures)); then
    echo "$failures of the cases failed"
    exit 1
fi
