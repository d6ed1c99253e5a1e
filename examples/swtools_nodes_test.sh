#!/usr/bin/env bash
# Runs the example script on a four-node copy of the sample board, as cron would (no terminal),
# and the systemd service's own command at night and by day.
# Usage: swtools_nodes_test.sh BIN_DIR SAMPLE_BOARD
set -u
bin=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
script="$here/swtools-nodes"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/swnodes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The sample board with three more nodes beside NODE1, each finding SFSYSTEM.DAT through ../,
# mapped as drive C: so that the script's DOS paths (C:\NODE1 ...) lead to them.
board() {
  rm -rf "$scratch/c"
  cp -R "$sample" "$scratch/c"
  for node in 2 3 4; do cp -R "$scratch/c/NODE1" "$scratch/c/NODE$node"; done
}
run() { # WORD...: the script with no terminal; sets status, out, err
  status=0
  env -i PATH="$bin:/usr/bin:/bin" SWDRIVES="C=$scratch/c" BOARD='C:' NODES='1 2 3 4' \
    setsid "$script" "$@" </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}
shown() { # NODE TOOL: the value SWSHOW reads
  env -i PATH="$bin:/usr/bin:/bin" SFPATH="$scratch/c/NODE$1" "$bin/SWSHOW" "$2" </dev/null 2>&1
}

# Every node present: each switched, nothing said, exit status 0.
board
run SWLOCK ON
[ "$status" -eq 0 ] || fail "four nodes: exit status $status, stderr: $err"
[ -z "$out$err" ] || fail "four nodes: the script said: $out$err"
for node in 1 2 3 4; do
  [ "$(shown $node SWLOCK)" = ON ] || fail "four nodes: NODE$node holds SWLOCK $(shown $node SWLOCK)"
done

# A setting in SFSYSTEM.DAT, which every node names through its own record.
run swdoorpw on
[ "$status" -eq 0 ] || fail "SWDOORPW: exit status $status, stderr: $err"
[ "$(shown 1 SWDOORPW)" = ON ] || fail "SWDOORPW: the board holds $(shown 1 SWDOORPW)"

# Node 3 lost its file: the others are still switched, node 3 is named, the status is 1.
board
rm "$scratch/c/NODE3/SFNODE.DAT"
run SWLOCK ON
[ "$status" -eq 1 ] || fail "node 3 missing: exit status $status"
expected="SWLOCK: SFNODE.DAT Was Not Found! ($scratch/c/NODE3/SFNODE.DAT: No such file or directory)
swtools-nodes: C:\\NODE3: SWLOCK ON ended with exit status 255
swtools-nodes: SWLOCK ON failed on node(s) 3 of: 1 2 3 4"
[ "$err" = "$expected" ] || fail "node 3 missing: stderr was:
$err
expected:
$expected"
for node in 1 2 4; do
  [ "$(shown $node SWLOCK)" = ON ] || fail "node 3 missing: NODE$node holds SWLOCK $(shown $node SWLOCK)"
done

# A word is checked by the value it stores, as SWSHOW shows it: TOOL WORD VALUE.
for case in 'SWLOWSPD $2580 9600' 'swlowspd 009600 9600' 'SWLOWSPD $fFfF 65535' 'SWLOWSPD 0 0' \
            'SWLOWSPD $0000 0' 'SWLOCK on ON'; do
  read -r tool word value <<<"$case"
  board
  run "$tool" "$word"
  [ "$status" -eq 0 ] && [ -z "$out$err" ] || fail "$tool $word: exit status $status, stderr: $err"
  upper=$(tr a-z A-Z <<<"$tool")
  for node in 1 2 3 4; do
    [ "$(shown $node "$upper")" = "$value" ] || fail "$tool $word: NODE$node holds $(shown $node "$upper")"
  done
done

# A wrong command line, or a word the tool would not store as it is written, changes nothing.
for case in 'SWLOCK' 'SWLOCK MAYBE' 'SWLOWSPD 65536' 'SWLOWSPD $10000' 'SWLOWSPD -1' 'SWLOWSPD 9600BAUD' \
            'SWLOWSPD $' 'SWLOWSPD 0x2580' 'SWLOWSPD 1234567890123456789012345'; do
  read -r -a words <<<"$case"
  board
  run "${words[@]}"
  [ "$status" -eq 2 ] || fail "$case: exit status $status"
  [ "$(shown 1 SWLOCK)" = OFF ] && [ "$(shown 1 SWLOWSPD)" = 2400 ] ||
    fail "$case: NODE1 holds SWLOCK $(shown 1 SWLOCK), SWLOWSPD $(shown 1 SWLOWSPD)"
done
run SWLOWSPD 65536
[ "$err" = 'swtools-nodes: SWLOWSPD takes a speed from 0 to 65535 ($0 to $FFFF), not "65536"' ] ||
  fail "65536: stderr was: $err"

# The service's command as systemd runs it ($$ and %% unescaped), at 03:00 and at 09:00.
command=$(sed -n 's/^ExecStart=//p' "$here/swtools-private.service" | sed 's/\$\$/$/g; s/%%/%/g')
command=${command//\/usr\/local\/sbin\/swtools-nodes/$script}
mkdir -p "$scratch/clock"
printf '#!/bin/sh\necho "$HOUR"\n' >"$scratch/clock/date"
chmod +x "$scratch/clock/date"
for clock in 03:ON 09:OFF 00:OFF 06:ON 07:OFF; do
  hour=${clock%%:*}
  word=${clock#*:}
  board
  [ "$word" = ON ] || SFPATH="$scratch/c/NODE2" "$bin/SWLOCK" ON </dev/null >/dev/null 2>&1
  status=0
  env -i PATH="$scratch/clock:$bin:/usr/bin:/bin" HOUR="$hour" SWDRIVES="C=$scratch/c" BOARD='C:' NODES='1 2 3 4' \
    setsid bash -c "$command" </dev/null >"$scratch/err" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "service at $hour: exit status $status: $(cat "$scratch/err")"
  for node in 1 2 3 4; do
    [ "$(shown $node SWLOCK)" = "$word" ] || fail "service at $hour: NODE$node holds SWLOCK $(shown $node SWLOCK)"
  done
done

[ "$failures" -eq 0 ] && echo "the example script and the service's command did their job"
exit $((failures > 0))
