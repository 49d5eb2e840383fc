#!/usr/bin/env bash
# Fails when a C++ file is not formatted as .clang-format says or a text file breaks .editorconfig.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.h.in')
if [ ${#sources[@]} -gt 0 ]; then
    clang-format --dry-run --Werror "${sources[@]}"
fi
python3 scripts/check_editorconfig.py
echo "style: ${#sources[@]} C++ files formatted, editor settings kept"
