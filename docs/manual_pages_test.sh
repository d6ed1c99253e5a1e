#!/usr/bin/env bash
# Renders every manual page as man shows it in an 80-column terminal and fails on a longer line,
# and on a tool's page (section 1) longer than two screens; checks that each page's whatis line
# names the bulletin board, so that apropos finds the suite.
# Usage: manual_pages_test.sh PAGE...   (exit 77, skipped, where man-db is not installed)
set -u
if ! command -v man >/dev/null || ! command -v lexgrog >/dev/null; then
  echo "SKIPPED: man-db (man, lexgrog) is not installed"
  exit 77
fi
export LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
# Two screens of a 24-row terminal, the heading and the footer lines included.
max_tool_page_lines=48
failures=0
for page in "$@"; do
  name=$(basename "$page")
  rendered=$(man -l "$page" 2>&1)
  # Columns, not bytes: the screens in the pages hold box-drawing characters.
  long=$(printf '%s\n' "$rendered" | perl -CSD -ne 'chomp; printf "%d columns: %s\n", length, $_ if length > 80')
  if [ -n "$long" ]; then
    echo "FAIL: $name is wider than 80 columns:"
    echo "$long"
    failures=$((failures + 1))
  fi
  lines=$(printf '%s\n' "$rendered" | wc -l)
  if [[ $name == *.1 ]] && [ "$lines" -gt "$max_tool_page_lines" ]; then
    echo "FAIL: $name is $lines lines at 80 columns, more than two screens ($max_tool_page_lines)"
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
[ "$failures" -eq 0 ] && echo "all $# pages fit 80 columns, the tools' pages two screens, and name the board"
exit $((failures > 0))
