#!/usr/bin/env bash
# Runs scripts/try-sample for every tool of the build, with its own word and with one given, and
# checks that each changes exactly the bytes README.md's tools table names for it; then a name that
# is no tool's. Usage: try_sample_test.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# README.md's tools table: "| SWCOLR | ON/OFF | ... | SFNODE.DAT, 4 |" gives the file and the byte.
declare -A file_of byte_of
while IFS='|' read -r _ tool _ _ place _; do
  tool=$(xargs <<<"$tool")
  [[ $place =~ (SF[A-Z]+\.DAT),\ ([0-9]+) ]] || continue
  file_of[$tool]=${BASH_REMATCH[1]}
  byte_of[$tool]=${BASH_REMATCH[2]}
done < <(sed -n '/^## The tools/,/^## /p' "$top/README.md")

mapfile -t tools <"$build/tools.txt"
[ ${#tools[@]} -eq 13 ] || fail "the build lists ${#tools[@]} tools, not 13: ${tools[*]}"
for tool in "${tools[@]}"; do
  for word in "" "${tool,,}-given"; do
    args=("$tool")
    case "$tool:$word" in
      SWSHOW:*-given) args+=(SWCOLR) ;;
      SWLOWSPD:*-given) args+=(19200) ;;
      *:*-given) args+=(on) ;;
    esac
    out=$("$top/scripts/try-sample" --build "$build" "${args[@]}" 2>&1) || { fail "try-sample ${args[*]}: exit $?: $out"; continue; }
    changed=$(grep -E '^(NODE1/SFNODE\.DAT|SFSYSTEM\.DAT) byte ' <<<"$out" | sed 's/:.*//')
    case "$tool:${args[1]:-}" in
      SWSHOW:*) expected="" ;;
      SWLOWSPD:*) expected=$'NODE1/SFNODE.DAT byte 8\nNODE1/SFNODE.DAT byte 9' ;;
      *:on)
        # ON changes the byte only where the sample holds it OFF; SWSHOW says which.
        expected=""
        [ "$(SFPATH="$top/sample/board/NODE1" "$build/bin/SWSHOW" "$tool" </dev/null)" = OFF ] && expected=x ;;
      *) expected=x ;;
    esac
    if [ "$expected" = x ]; then
      path=${file_of[$tool]:-?}
      [ "$path" = SFNODE.DAT ] && path=NODE1/SFNODE.DAT
      expected="$path byte ${byte_of[$tool]:-?}"
    fi
    [ "$changed" = "$expected" ] || fail "try-sample ${args[*]} changed [${changed//$'\n'/, }], README.md says [${expected//$'\n'/, }]: $out"
  done
done
# SWSHOW lists every setting of the sample.
out=$("$top/scripts/try-sample" --build "$build" SWSHOW 2>&1)
grep -qx 'SWLOWSPD 2400' <<<"$out" || fail "try-sample SWSHOW did not list the sample's settings: $out"
status=0
out=$("$top/scripts/try-sample" --build "$build" SWNOPE 2>&1) || status=$?
[ "$status" -eq 2 ] && [[ $out == *"the tools are: ${tools[*]}"* ]] || fail "try-sample SWNOPE: exit $status: $out"
[ "$failures" -eq 0 ] && echo "try-sample ran all ${#tools[@]} tools, each changing what README.md says"
exit $((failures > 0))
