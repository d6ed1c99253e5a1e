#!/usr/bin/env bash
# Completes words as bash would after sourcing the generated completion; one case a line.
# Usage: completion_test.sh COMPLETION_FILE
set -u
source "$1"

failures=0
# the command line typed so far (the last word may be empty) | the words offered, sorted; or, after
# "=", the words in the order bash shows them (which it then must not sort)
while IFS='|' read -r line expected; do
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  specification=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null)
  function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$specification")
  if [ -z "$function" ]; then
    echo "FAIL: no completion for ${COMP_WORDS[0]}"
    failures=$((failures + 1))
    continue
  fi
  COMPREPLY=()
  "$function"
  if [[ $expected == =* ]]; then
    expected=${expected#=}
    offered="${COMPREPLY[*]}"
    if [[ $specification != *"-o nosort"* ]]; then
      echo "FAIL: '$line': bash would sort the words as text ($specification)"
      failures=$((failures + 1))
    fi
  else
    mapfile -t sorted < <(printf '%s\n' "${COMPREPLY[@]}" | sort)
    offered="${sorted[*]}"
  fi
  if [ "$offered" != "$expected" ]; then
    echo "FAIL: '$line' offered '$offered', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
SWCOLR |OFF ON
swcolr |OFF ON
SWCOLR O|OFF ON
SWCOLR OF|OFF
swcolr o|off on
SWCOLR on|on
SWDOORPW -|--help --version
swbuzz --v|--version
SWCOLR X|
SWCOLR ON |
SWLOWSPD 1|=1200 14400 19200
swlowspd 96|9600
SWLOWSPD |=300 1200 2400 4800 9600 14400 19200 28800 33600 38400 57600
SWLOWSPD --h|--help
SWINITCK |OFF ON
swgfx of|off
swnms |OFF ON
SWSECPW |OFF ON
swforced |OFF ON
swhcopy |OFF ON
SWNEWF |OFF ON
swlock |OFF ON
SWSHOW SWC|SWCOLR
swshow swl|swlock swlowspd
SWSHOW |SWBUZZ SWCOLR SWDOORPW SWFORCED SWGFX SWHCOPY SWINITCK SWLOCK SWLOWSPD SWNEWF SWNMS SWSECPW
swshow --h|--help
SWSHOW SWCOLR |
CASES

[ "$failures" -eq 0 ] && echo "all completions as expected"
exit $((failures > 0))
