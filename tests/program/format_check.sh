#!/usr/bin/env bash
# The C++ sources keep the layout of the repository's .clang-format:
# clang-format, in dry-run mode, finds nothing to change.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(find platform toolkit app tests bench tools \( -name '*.cpp' -o -name '*.h' \) | sort)
clang-format --dry-run --Werror "${files[@]}"
echo "ok: ${#files[@]} files keep their layout"
