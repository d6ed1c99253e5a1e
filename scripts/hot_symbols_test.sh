#!/usr/bin/env bash
# Checks that cmake/hot-symbols.txt still names symbols the tools have: a function or variable
# renamed or gone falls out of the common run's pages until scripts/hot-symbols is run again. It guards
# the order of symbols in the binaries, not the behaviour of any tool.
# Usage: hot_symbols_test.sh LIST TOOL...   (names of a compiler's clones, NAME.constprop.0 and
# the like, are left out: they come and go with the optimisation level)
set -euo pipefail
list=$1
shift
have=$(mktemp)
trap 'rm -f "$have"' EXIT
for tool in "$@"; do nm "$tool" | awk '{print $NF}'; done | sort -u >"$have"
missing=$(grep -v '\.' "$list" | sort -u | comm -23 - "$have")
if [ -n "$missing" ]; then
  {
    echo "hot_symbols_test: cmake/hot-symbols.txt names symbols no tool has:"
    echo "$missing" | sed 's/^/  /'
    echo "This check guards only the order of symbols in the binaries (the usual run's code kept on a"
    echo "few pages), not what any tool does: a rename or a new shape of the code fails it. Regenerate"
    echo "the list with scripts/hot-symbols [BUILD_DIR] (under valgrind) and commit cmake/hot-symbols.txt"
    echo "with the change that renamed them."
  } >&2
  exit 1
fi
echo "hot_symbols_test: every name of $(grep -vc '\.' "$list") is a tool's"
