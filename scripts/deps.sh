#!/usr/bin/env bash
# Installs the Debian packages Trellion needs to build, run and test, and nothing that is
# already there. Safe to run again.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config clang-format
    # the naming check (scripts/check_names.py: clang-tidy, run-clang-tidy)
    clang-tidy
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libnl-3-dev libnl-route-3-dev libudev-dev libcurl4-openssl-dev libcap-dev libglib2.0-dev
    libldns-dev
    # the device store: SQLite through its C library, a PostgreSQL server through libpq
    libsqlite3-dev libpq-dev
    # run
    libcap2-bin xdg-utils
    # vendor names of trellion-scan: the IEEE registries
    ieee-data
    # fonts with the widths the dialogs are laid out for
    fonts-liberation2
    # images (scripts/make-images.sh only)
    qt6-svg-dev
    # tests: the network lab, the offscreen desktop, desktop file checks, the X clipboard
    iproute2 util-linux procps dnsmasq-base python3 xvfb xauth libxcb1-dev
    # real X input on the virtual display: pointer and keys, the clipboard, window lookups,
    # screenshots
    xdotool xclip x11-utils imagemagick
    desktop-file-utils appstream
    # trellion-scan's tests: its man page, its JSON against the schema
    mandoc python3-jsonschema
    # desktop notifications: a private session bus for the tests, unit file checks
    dbus-daemon systemd
    # the device store on a server: a private PostgreSQL server for the tests (initdb, pg_ctl),
    # and openssl for the test certificates of its TLS
    postgresql openssl
    # benchmarks in the lab
    arp-scan nmap time
    # the Debian package (scripts/package) and its checks
    debhelper dpkg-dev lintian
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "deps: all ${#packages[@]} packages are installed"
    exit 0
fi

echo "deps: installing from Debian: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "deps: done"
