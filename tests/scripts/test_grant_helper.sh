#!/usr/bin/env bash
# scripts/grant-helper.sh, as scripts/start runs it: the helper gets CAP_NET_RAW as root and,
# for an ordinary user, through sudo without ever waiting for a password nobody can type; start
# goes on whatever happens. sudo, setcap, getcap and id are stand-ins on PATH that record what
# they were asked, so nothing here needs or gains a privilege.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/grant-helper.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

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
chmod +x "$work/bin/"*

# run UID SUDO [already]: runs the script without a terminal; prints its exit status, whether
# the helper has the capability afterwards, and what sudo and setcap were asked.
run() {
    local uid=$1 sudo=$2 already=${3:-} helper=$work/helper/trellion-arp-helper status=0
    rm -rf "$work/helper" "$work/log" && mkdir "$work/helper" && touch "$helper" "$work/log"
    [[ -z $already ]] || echo cap_net_raw+ep >"$helper.cap"
    FAKE_UID=$uid FAKE_SUDO=$sudo FAKE_LOG=$work/log PATH="$work/bin:$PATH" \
        timeout 10 bash "$script" "$helper" </dev/null >"$work/out" 2>&1 || status=$?
    printf 'exit=%s granted=%s calls=[%s]' "$status" "$([[ -f $helper.cap ]] && echo yes || echo no)" \
        "$(sed "s|$helper|HELPER|" "$work/log" | paste -sd';')"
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

expect "root grants at once" "$(run 0 nopassword)" \
    "exit=0 granted=yes calls=[setcap cap_net_raw+ep HELPER as 0]"
expect "an ordinary user is granted through sudo, with one line saying what and why" \
    "$(run 1000 nopassword)" \
    "exit=0 granted=yes calls=[sudo -n setcap cap_net_raw+ep HELPER;setcap cap_net_raw+ep HELPER as 0]" \
    "sudo setcap cap_net_raw+ep .*helper: only this small helper may send ARP requests"
expect "without a terminal a password is never waited for, and start goes on" \
    "$(run 1000 password)" "exit=0 granted=no calls=[sudo -n setcap cap_net_raw+ep HELPER]" \
    "not granted; Trellion uses the kernel's slower resolution"
expect "a helper that has the capability is left alone" "$(run 1000 nopassword already)" \
    "exit=0 granted=yes calls=[]"

if ((failures)); then
    echo "$failures of the cases failed"
    exit 1
fi
