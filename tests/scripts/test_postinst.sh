#!/usr/bin/env bash
# debian/trellion.postinst, with stand-ins on PATH for setcap and for everything that could
# change the helper's owner or mode: on configure it grants cap_net_raw+ep to the helper; when
# that cannot be done it says so in exactly one line and still succeeds; it never makes the
# helper setuid, never changes its owner or mode (an administrator's dpkg-statoverride stays
# in force) and does nothing on the abort actions and on triggered.
set -euo pipefail
postinst=$(cd "$(dirname "$0")/../.." && pwd)/debian/trellion.postinst
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

mkdir "$work/bin" "$work/nosetcap"
# setcap: succeeds, or fails with the two lines the real one prints on a file system without
# extended attributes.
cat >"$work/bin/setcap" <<'EOS'
#!/bin/sh
echo "setcap $*" >>"$FAKE_LOG"
[ "$FAKE_SETCAP" = ok ] && exit 0
echo "Failed to set capabilities on file '$2': Operation not supported" >&2
echo "The value of the capability argument is not permitted for a file." >&2
exit 1
EOS
for tool in chmod chown chgrp dpkg-statoverride; do
    printf '#!/bin/sh\necho "%s $*" >>"$FAKE_LOG"\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin/"*
# A PATH without setcap: the stand-ins that record, nothing else.
cp "$work/bin/"{chmod,chown,chgrp,dpkg-statoverride} "$work/nosetcap/"

# run SETCAP ACTION: prints the exit status, the number of lines printed and the calls made.
run() {
    local path=$work/bin:/usr/bin:/bin status=0
    [[ $1 == missing ]] && path=$work/nosetcap
    : >"$work/log"
    FAKE_SETCAP=$1 FAKE_LOG=$work/log PATH=$path \
        /bin/sh "$postinst" "$2" >"$work/out" 2>&1 || status=$?
    printf 'exit=%s lines=%s calls=[%s]' "$status" "$(wc -l <"$work/out")" \
        "$(paste -sd';' "$work/log")"
}

expect() { # NAME ACTUAL EXPECTED [TEXT-IN-OUTPUT]
    if [[ $2 != "$3" ]]; then
        echo "FAIL: $1: got $2, expected $3"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    elif [[ -n ${4:-} ]] && ! grep -qF -- "$4" "$work/out"; then
        echo "FAIL: $1: the output does not say \"$4\":"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

helper=/usr/libexec/trellion/trellion-arp-helper
expect "configure grants the capability, silently" "$(run ok configure)" \
    "exit=0 lines=0 calls=[setcap cap_net_raw+ep $helper]"
expect "a failed grant is one line with its reason, no fallback, and the install goes on" \
    "$(run fails configure)" "exit=0 lines=1 calls=[setcap cap_net_raw+ep $helper]" \
    "(Failed to set capabilities on file '$helper': Operation not supported); ordinary users' sweeps use the kernel's slower resolution"
expect "without setcap, one line and the install goes on" "$(run missing configure)" \
    "exit=0 lines=1 calls=[]" "setcap is missing"
for action in abort-upgrade abort-remove abort-deconfigure triggered; do
    expect "$action does nothing" "$(run ok "$action")" "exit=0 lines=0 calls=[]"
done

if ((failures)); then
    echo "$failures of the cases failed"
    exit 1
fi
