#!/usr/bin/env bash
# Checks the built Debian package as a user's system gets it:
#   check_package.sh DEB CHANGES
# lintian on the .deb and the .changes (no error, no warning), its control data and file list
# (dpkg-deb -I, -c); then, as root, installs it with apt-get, validates the installed desktop
# entry and metainfo, checks the helper's capability, trellion-scan --version and the man
# pages, runs an ordinary user's sweep and the window's start in the network lab
# (tests/package/first_start.sh), checks that an administrator's dpkg-statoverride on the
# helper survives a reinstall, and purges the package: no file of it may remain.
set -euo pipefail
deb=$(realpath "$1")
changes=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
helper=/usr/libexec/trellion/trellion-arp-helper
app_id=example.corvalis.Trellion

fail() {
    echo "package: FAILED: $*"
    exit 1
}
# installed, config-files, not-installed ...
state() { dpkg-query -W -f='${db:Status-Status}' trellion 2>/dev/null || echo not-installed; }

echo "package: lintian $(basename "$deb") $(basename "$changes")"
lintian --allow-root --fail-on error,warning --info "$deb" "$changes" || fail "lintian"

echo "package: dpkg-deb -I"
dpkg-deb -I "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in ieee-data libcap2-bin libqt6widgets6 libpq5; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
echo "package: dpkg-deb -c"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
# What a user gets; every path as dpkg-deb lists it.
expected=(
    ./usr/bin/Trellion ./usr/bin/trellion-scan ".$helper"
    ./usr/share/man/man1/Trellion.1.gz ./usr/share/man/man1/trellion-scan.1.gz
    "./usr/share/applications/$app_id.desktop" "./usr/share/metainfo/$app_id.metainfo.xml"
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    ./usr/share/doc/trellion/copyright ./usr/share/doc/trellion/changelog.Debian.gz
    ./usr/lib/systemd/user/trellion-watch.service ./usr/lib/systemd/user/trellion-watch.timer
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
paths=$(awk '{ print $6 }' <<<"$listing")
for path in "${expected[@]}"; do
    grep -qxF "$path" <<<"$paths" || fail "the package lacks $path"
done
# The helper gets a capability, never the setuid bit; nothing else is special either.
if awk '$1 ~ /[sStT]/' <<<"$listing" | grep -q .; then
    fail "the package has setuid, setgid or sticky files"
fi

if [[ $(id -u) -ne 0 ]]; then
    echo "package: not root: installing, the helper's capability, the first start and purging are skipped"
    exit 0
fi
if [[ $(state) != not-installed ]]; then
    echo "package: trellion is already installed on this machine; it is left alone and the install checks are skipped"
    exit 0
fi

override_added=0
finish() {
    local status=$?
    if [[ $(state) != not-installed ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq trellion >/dev/null 2>&1 || true
    fi
    if ((override_added)); then
        dpkg-statoverride --remove "$helper" 2>/dev/null || true
    fi
    exit "$status"
}
trap finish EXIT

echo "package: apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" || fail "apt-get install"
[[ $(state) == installed ]] || fail "not installed: $(state)"
echo "package: dpkg -L trellion"
dpkg -L trellion

desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "metainfo"

capability=$(getcap "$helper")
echo "package: getcap: $capability"
[[ $capability == *cap_net_raw=ep* ]] || fail "the helper lacks cap_net_raw=ep"
version=$(trellion-scan --version)
echo "package: trellion-scan --version: $version"
[[ $version == *5.0* ]] || fail "trellion-scan --version"
if command -v man >/dev/null; then
    for page in trellion-scan Trellion; do
        [[ $(man -w "$page") == /usr/share/man/man1/$page.1.gz ]] || fail "man $page"
    done
fi

echo "package: an ordinary user's sweep and the window's first start, in the network lab"
status=0
"$here/../lab/lab.sh" run --gateway-name gateway.lab.test --host 198.51.100.7=printer.lab.test \
    --host 198.51.100.9 -- "$here/first_start.sh" || status=$?
case $status in
0) ;;
77) echo "package: the network lab cannot be built here: the ordinary user's sweep and first start are skipped" ;;
*) fail "the ordinary user's sweep or the first start (status $status)" ;;
esac

# An administrator who limits the helper to root (or a group): dpkg applies the owner and mode
# when it unpacks, and the postinst grants the capability on top of them.
echo "package: dpkg-statoverride root root 0750 on the helper, then a reinstall"
dpkg-statoverride --update --add root root 0750 "$helper"
override_added=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall "$deb" >/dev/null 2>&1 ||
    fail "reinstall with a statoverride"
mode=$(stat -c '%U:%G %a' "$helper")
capability=$(getcap "$helper")
echo "package: after the reinstall: $mode, $capability"
[[ $mode == "root:root 750" ]] || fail "the statoverride was not kept: $mode"
[[ $capability == *cap_net_raw=ep* ]] || fail "the helper lost cap_net_raw=ep under the statoverride"

installed=$(dpkg -L trellion)
echo "package: apt-get purge trellion"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq trellion >/dev/null
dpkg-statoverride --list "$helper" >/dev/null || fail "purge removed the administrator's statoverride"
dpkg-statoverride --remove "$helper"
override_added=0
[[ $(state) == not-installed ]] || fail "after purge trellion is $(state)"
ls /var/lib/dpkg/info/trellion.* >/dev/null 2>&1 && fail "dpkg still keeps trellion's control files"
# What remains of the list must be a directory that another package owns (/usr/bin,
# /usr/share/icons/hicolor/48x48/apps ...); one of ours that is still there holds something
# nobody installed.
left=0
while read -r path; do
    [[ $path != /. ]] || continue
    [[ -e $path || -L $path ]] || continue
    if [[ -d $path && ! -L $path ]] && dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    echo "package: left after purge: $path $([[ -d $path ]] && ls -A "$path" | head -n 5 | paste -sd' ')"
    left=1
done <<<"$installed"
((left == 0)) || fail "files of the package remain after purge"
echo "package: installed, checked and purged; nothing of it remains"
