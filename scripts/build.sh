#!/usr/bin/env bash
# Builds the product: installs what is missing, then cross-builds the Windows module.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$root/scripts/install-deps.sh"

win="$build_root/windows"
configure "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DMORVEX_TESTS=OFF
cmake --build "$win" -j "$jobs"
echo "built: $win"
