#!/usr/bin/env bash
# Renders the main window and the About box off screen into docs/images/*.png.
# Scenes live in tests/screenshots/screenshots.cpp; add one there for another picture.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/dev}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target trellion_screenshots
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$(mktemp -d)" "$build/tests/screenshots/trellion_screenshots" docs/images
