#!/usr/bin/env bash
# Fails when a C++ file is not formatted as .clang-format says, a text file breaks .editorconfig
# or a name breaks the naming rules (scripts/check_names.py, clang-tidy).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.h.in')
if [ ${#sources[@]} -gt 0 ]; then
    clang-format --dry-run --Werror "${sources[@]}"
fi
python3 scripts/check_editorconfig.py
python3 scripts/check_names.py
echo "style: ${#sources[@]} C++ files formatted, editor settings kept"
