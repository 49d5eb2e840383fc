#!/usr/bin/env bash
# Renders the main window and the About box off screen into docs/images/*.png.
# Scenes live in tests/screenshots/screenshots.cpp; add one there for another picture.
# The scan picture is taken in the network lab (root only; skipped elsewhere).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/dev}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target trellion_screenshots
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$(mktemp -d)" "$build/tests/screenshots/trellion_screenshots" docs/images
out="$(pwd)/docs/images"
lab_args=(--gateway-name gateway.lab.test --host 198.51.100.7=printer.lab.test
          --host 198.51.100.12=nas.lab.test --host 198.51.100.15=tv-livingroom.lab.test
          --host 198.51.100.31=laptop-anna.lab.test --host 198.51.100.44)
status=0
QT_QPA_PLATFORM=offscreen tests/lab/lab.sh run "${lab_args[@]}" -- \
    env XDG_CONFIG_HOME="$(mktemp -d)" XDG_RUNTIME_DIR="$(mktemp -d)" \
    "$(pwd)/$build/tests/screenshots/trellion_screenshots" "$out" || status=$?
if [ "$status" -eq 77 ]; then
    echo "screenshots: no network lab here (needs root); the scan picture was left as it was"
elif [ "$status" -ne 0 ]; then
    exit "$status"
fi
