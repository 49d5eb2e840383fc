#!/usr/bin/env bash
# Renders every image of the program from ui/res/images/src into ui/res/images (needs Qt SVG:
# qt6-svg-dev). The rendered files are committed; run this after changing a source.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S ui/res/images/tool -B build/image-tool -G Ninja >/dev/null
cmake --build build/image-tool
QT_QPA_PLATFORM=offscreen build/image-tool/trellion-make-images ui/res/images/src ui/res/images
