#!/usr/bin/env bash
# Checks the example service and timer with systemd's own verifier, the script they start in the
# place of the one they name; any message fails. Then the service's sandbox with systemd's own
# rating, which must be 4.0 or less (OK); skipped with a line where systemd-analyze cannot rate a
# unit file offline. Exit 77 (skipped) where systemd is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIPPED: systemd-analyze is not installed"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/swunits.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp "$here/swtools-private.service" "$here/swtools-private.timer" "$scratch/"
sed -i "s|/usr/local/sbin/swtools-nodes|$here/swtools-nodes|" "$scratch/swtools-private.service"
status=0
messages=$(systemd-analyze verify --man=no "$scratch/swtools-private.timer" "$scratch/swtools-private.service" 2>&1) ||
  status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
  echo "FAIL: systemd-analyze verify (exit status $status): $messages"
  exit 1
fi
echo "the service and the timer verify"

status=0
rating=$(systemd-analyze security --offline=true --no-pager "$scratch/swtools-private.service" 2>&1) || status=$?
exposure=$(sed -n 's/^.*Overall exposure level for swtools-private\.service: \([0-9.]*\) .*$/\1/p' <<<"$rating")
if [ -z "$exposure" ]; then
  echo "SKIPPED: systemd-analyze cannot rate a unit file offline (exit status $status): $(tail -n 1 <<<"$rating")"
  exit 0
fi
if ! awk -v exposure="$exposure" 'BEGIN { exit !(exposure <= 4.0) }'; then
  echo "FAIL: systemd-analyze security rates the service $exposure (at most 4.0, OK, expected):"
  grep '✗' <<<"$rating"
  exit 1
fi
echo "the service's sandbox rates $exposure"
