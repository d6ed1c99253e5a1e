#!/usr/bin/env bash
# Checks the developers' guide's map of the house against the tree: every folder the "Layout" block
# names exists, and every top-level folder, lib/* and tools/* folder is named there.
# Usage: layout_test.sh SOURCE_TOP
set -u
top=$1
guide="$top/docs/developers.md"
# The block's names: the first word of each line indented four blanks, up to the next heading.
named=$(sed -n '/^## Layout/,/^## /p' "$guide" | sed -n 's/^    \([a-z.][a-z./]*\) .*/\1/p' | sort -u)
failures=0
for folder in $named; do
  [ -d "$top/$folder" ] || { echo "FAIL: docs/developers.md names $folder, which is no folder"; failures=$((failures + 1)); }
done
for path in "$top"/*/ "$top"/.ci/ "$top"/lib/*/ "$top"/tools/*/; do
  folder=${path#"$top"/}
  folder=${folder%/}
  case $folder in build* | Testing | lib | tools) continue ;; esac  # lib and tools: their folders
  grep -qx "$folder" <<<"$named" || { echo "FAIL: $folder is not in docs/developers.md's Layout"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "the Layout names each of the $(wc -w <<<"$named") folders, and only folders"
exit $((failures > 0))
