#!/usr/bin/env bash
# Fails, with one line naming them, when tracked C++ files are not as
# .clang-format lays them out. The CTest test "format" runs it, so both
# ./test.sh and ./test.sh --quick check it; `clang-format -i FILE...` mends
# what it names.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

command -v clang-format >/dev/null || fail "no clang-format (tools/setup.sh installs it)"
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ "${#files[@]}" -gt 0 ] || fail "git lists no .cpp or .h file in $PWD"
unformatted=()
for file in "${files[@]}"; do
    clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
[ "${#unformatted[@]}" -eq 0 ] ||
    fail "not as .clang-format lays them out (clang-format -i mends them): ${unformatted[*]}"
