#!/usr/bin/env bash
# Installs a build into a scratch prefix whose bin/ is there already, uninstalls it with
# scripts/uninstall and checks that nothing is left but what was there before.
# Usage: uninstall_test.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/swinstall.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/root/usr/local"
mkdir -p "$prefix/bin"
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/log" 2>&1; then
  echo "FAIL: the install failed: $(cat "$scratch/log")"
  exit 1
fi
[ -x "$prefix/bin/SWCOLR" ] && [ -L "$prefix/bin/swcolr" ] || { echo "FAIL: the install put no tools in $prefix/bin"; exit 1; }
# A plain install strips the tools: no symbol table is left.
if readelf -SW "$prefix/bin/SWCOLR" | grep -q '\.symtab'; then
  echo "FAIL: the install left SWCOLR unstripped"
  exit 1
fi
# Help is help, never a build directory to uninstall.
for option in --help -h; do
  help=$("$top/scripts/uninstall" "$option") || { echo "FAIL: uninstall $option: exit status $?"; exit 1; }
  [[ $help == usage:* ]] || { echo "FAIL: uninstall $option printed: $help"; exit 1; }
done
[ -x "$prefix/bin/SWCOLR" ] || { echo "FAIL: uninstall --help removed the tools"; exit 1; }
"$top/scripts/uninstall" "$build" || exit 1
left=$(cd "$scratch/root" && find . -mindepth 1 | sort | tr '\n' ' ')
if [ "$left" != "./usr ./usr/local ./usr/local/bin " ]; then
  echo "FAIL: the uninstall left: $left"
  exit 1
fi
echo "the uninstall left only the directories that were there before"
