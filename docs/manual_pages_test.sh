#!/usr/bin/env bash
# Renders every manual page as man shows it in an 80-column terminal and fails on a longer line;
# checks that each page's whatis line names the bulletin board, so that apropos finds the suite.
# Usage: manual_pages_test.sh PAGE...   (exit 77, skipped, where man-db is not installed)
set -u
if ! command -v man >/dev/null || ! command -v lexgrog >/dev/null; then
  echo "SKIPPED: man-db (man, lexgrog) is not installed"
  exit 77
fi
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
failures=0
for page in "$@"; do
  name=$(basename "$page")
  # Columns, not bytes: the screens in the pages hold box-drawing characters.
  long=$(man -l "$page" 2>&1 | perl -CSD -ne 'chomp; printf "%d columns: %s\n", length, $_ if length > 80')
  if [ -n "$long" ]; then
    echo "FAIL: $name is wider than 80 columns:"
    echo "$long"
    failures=$((failures + 1))
  fi
  whatis=$(lexgrog "$page" 2>&1)
  for words in "bulletin board" "BBS"; do
    if [[ $whatis != *"$words"* ]]; then
      echo "FAIL: apropos \"$words\" would not find $name: $whatis"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "all $# pages fit 80 columns and name the board"
exit $((failures > 0))
