#!/usr/bin/env bash
# Renders every image of the program from res/images/src into res/images (needs Qt SVG:
# qt6-svg-dev). The rendered files are committed; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S res/images/tool -B build/image-tool -G Ninja >/dev/null
cmake --build build/image-tool
QT_QPA_PLATFORM=offscreen build/image-tool/trellion-make-images res/images/src res/images
