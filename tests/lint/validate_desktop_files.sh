#!/usr/bin/env bash
# Installs the desktop entry, the metainfo and the icons into a scratch prefix, as
# `cmake --install` would for a user, and checks them with the freedesktop validators.
set -euo pipefail
build_dir=$1
app_id=example.corvalis.Trellion
for tool in desktop-file-validate appstreamcli; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (desktop-file-utils, appstream)"
        exit 77
    fi
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" --component desktop >/dev/null

desktop-file-validate "$prefix/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate-tree --no-net "$prefix"
for size in 16 22 24 32 48 64 128 256; do
    test -s "$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
test -s "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"
grep -qx "Icon=$app_id" "$prefix/share/applications/$app_id.desktop"
echo "desktop entry, metainfo and icons are valid"
