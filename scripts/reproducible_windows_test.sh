#!/usr/bin/env bash
# Two clean Windows builds in two folders give the same ZIP, byte for byte: no link time in the .exe files, the entries' times from SOURCE_DATE_EPOCH.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/swtools-reproducible.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
zips=()
for run in one two-with-a-longer-name; do
  zip=$(SW_WINDOWS_BUILD_DIR="$scratch/$run" "$top/scripts/build-windows" | tail -n 1)
  zips+=("$zip")
  # A second later, so that any time the build writes differs between the two.
  sleep 1
done
if ! cmp -s "${zips[0]}" "${zips[1]}"; then
  echo "reproducible_windows_test: two builds of the same sources made different ZIPs:" >&2
  for exe in $(cd "$scratch/one/_CPack_Packages" 2>/dev/null && find . -name '*.exe' | sort); do
    cmp -s "$scratch/one/_CPack_Packages/$exe" "$scratch/two-with-a-longer-name/_CPack_Packages/$exe" || echo "  $exe differs" >&2
  done
  exit 1
fi
echo "reproducible_windows_test: $(basename "${zips[0]}") is the same from both builds ($(sha256sum <"${zips[0]}" | cut -c1-16))"
