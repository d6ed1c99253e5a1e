#!/usr/bin/env bash
# Checks that cmake/hot-symbols.txt still names symbols the tools have: a function or variable
# renamed or gone falls out of the common run's pages until scripts/hot-symbols is run again.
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
  echo "hot_symbols_test: cmake/hot-symbols.txt names symbols no tool has; run scripts/hot-symbols:" >&2
  echo "$missing" | sed 's/^/  /' >&2
  exit 1
fi
echo "hot_symbols_test: every name of $(grep -vc '\.' "$list") is a tool's"
