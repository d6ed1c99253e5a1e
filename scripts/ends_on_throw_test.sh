#!/usr/bin/env bash
# Checks that a throw in a program built as the tools are ends it at once with SIGABRT and a line
# on standard error, and that no tool carries the C++ library's emergency exception pool or the
# demangler of its verbose terminate handler.
# Usage: ends_on_throw_test.sh PROBE TOOL...
set -uo pipefail
probe=$1
shift
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
"$probe" 2>"$errors"
status=$?
if [ "$status" -ne 134 ] || ! grep -q 'an exception was thrown, and the run ends' "$errors"; then
  echo "ends_on_throw_test: the probe ended with $status and said: $(cat "$errors")" >&2
  exit 1
fi
for tool in "$@"; do
  if nm "$tool" | grep -q -e 'emergency_pool' -e '__cxa_demangle'; then
    echo "ends_on_throw_test: $tool carries the C++ library's emergency pool or its demangler" >&2
    exit 1
  fi
done
echo "ends_on_throw_test: a throw aborts with its line; no tool of $# has the pool or the demangler"
