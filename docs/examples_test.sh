#!/usr/bin/env bash
# Runs every shell example of README.md, of the manual pages' EXAMPLES and of the tools' --help on a
# scratch board, and checks that each ends as its text says.
# Usage: examples_test.sh BIN_DIR MAN_DIR SOURCE_TOP   (exit 77, skipped, where no example can run)
set -u
bin=$(cd "$1" && pwd) man=$2 top=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/swexamples.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# How each block is run, the first row that fits it: SOURCE (README, a page such as SWCOLR.1, or
# "TOOL --help") and the block's first command line, both globs in which only * stands for
# anything; HOW is "skip: REASON" or "run FIXTURE; CHECK; ...", with "; wrong: WHY" where the text
# is known to be wrong: such a block must fail until its text is fixed, and then the row goes.
# Fixtures: sample (sample/board as it ships), allon (every switch 1, SWLOWSPD 9600), unsaid (the
# block's tool holds another value than the block leaves), prev (the board the block before left).
# Checks: said (the tool's bytes, and no others, hold the last word the block gives it), shown
# (the output is what the block shows under its "$ " lines, ... for lines left out), stdout TEXT
# (its last line), namevalue (NAME VALUE lines), copies (the backup holds the files, times kept).
rows=$(cat <<'EOF'
README          | skip: CI runs both as written (.ci/run takes them from README.md); try-sample has its own test | scripts/try-sample *
README          | skip: the fresh-machine step (scripts/test-fresh-machine) builds and installs the package | scripts/package *
README          | skip: installs into /usr/local; uninstall_test.sh installs and removes a build as it does | cmake -S . -B build *
README          | run sample; copies                         | backup=~/board-backup/$(date +%F); *
README          | run sample; namevalue                      | SFPATH=/srv/board/NODE1 SWSHOW *
README          | run unsaid; said                           | export SWDRIVES='C=/home/sysop/dosbox/c' *
README          | run unsaid; said                           | 0 1 * * *  SFPATH=/srv/board/NODE1 /usr/bin/SWLOCK ON
README          | skip: systemctl needs systemd as PID 1; the units are checked by example_units_verify | sudo install -m 755 *
README          | run unsaid; said                           | img=~/dos/board.img; *
README          | skip: a Windows cmd block, not a shell     | set SWDRIVES=*
SWSHOW.1        | run allon; shown                           | $ SFPATH=/srv/board/NODE1 SWSHOW | cat
SWSHOW.1        | run prev; stdout ANSI is on                | [ "$(SFPATH=/srv/board/NODE1 SWSHOW SWCOLR)" = ON ] && echo "ANSI is on"
SWLOWSPD.1      | run unsaid; said                           | SFPATH=/srv/board/NODE1 SWLOWSPD 9600
SWLOWSPD.1      | run prev                                   | [ "$(SFPATH=/srv/board/NODE1 SWSHOW SWLOWSPD)" = 9600 ]
SW*.1           | run unsaid; said                           | SFPATH=/srv/board/NODE1 SW* ON
SW*.1           | run unsaid; said                           | 0 6 * * * SFPATH=/srv/board/NODE1 /usr/bin/SW* OFF
SWSHOW --help   | run sample; stdout 0                        | export SWDRIVES=C=/home/sysop/dosbox/c
* --help        | run unsaid; said; stdout 0                 | export SWDRIVES=C=/home/sysop/dosbox/c
EOF
)

passed=0 failed=0 skipped=0 wrong=0
problems=
fail() { problems+="  $*"$'\n'; }

# The glob of a text in which only * stands for anything.
star_glob() {
  local glob=$1
  glob=${glob//\\/\\\\} glob=${glob//\[/\\[} glob=${glob//\?/\\?}
  printf '%s' "$glob"
}

# ---- where each setting lies, from README.md's table of the tools --------------------------------
declare -A file_of offset_of
while IFS='|' read -r _ tool _ _ place _; do
  tool=${tool// /} place=${place# }
  [[ $place =~ ^(SFNODE|SFSYSTEM)\.DAT,\ ([0-9]+) ]] || continue
  file_of[$tool]=${BASH_REMATCH[1]}.DAT offset_of[$tool]=${BASH_REMATCH[2]}
done <"$top/README.md"
[ "${#file_of[@]}" -eq 12 ] || { echo "FAIL: README.md's table names ${#file_of[@]} settings, not 12"; exit 1; }

setting_path() { # BOARD TOOL
  [ "${file_of[$2]}" = SFSYSTEM.DAT ] && echo "$1/SFSYSTEM.DAT" || echo "$1/NODE1/SFNODE.DAT"
}
read_setting() { # BOARD TOOL: 0 or 1, or SWLOWSPD's number (least significant byte first)
  local bytes
  read -r -a bytes < <(od -An -tu1 -j "${offset_of[$2]}" -N2 "$(setting_path "$1" "$2")")
  [ "$2" = SWLOWSPD ] && echo $((bytes[0] + 256 * bytes[1])) || echo "${bytes[0]}"
}
write_setting() { # BOARD TOOL VALUE
  local bytes
  bytes=$(printf '\\%03o' $(($3 & 255)))
  [ "$2" = SWLOWSPD ] && bytes+=$(printf '\\%03o' $(($3 >> 8)))
  printf "$bytes" | dd of="$(setting_path "$1" "$2")" bs=1 seek="${offset_of[$2]}" conv=notrunc status=none
}
# A tool's word as the value it stores: ON 1, OFF 0, a number (or $ and hex) its low 16 bits.
value_of_word() { # TOOL WORD
  local word=${2//[\'\"]/} sign=1
  if [ "$1" != SWLOWSPD ] || [[ ! $word =~ ^[-+]?(\$[0-9A-Fa-f]+|[0-9]+)$ ]]; then
    case ${word^^} in ON) echo 1 ;; OFF) echo 0 ;; *) echo "the word $word" ;; esac
    return
  fi
  [[ $word == [-+]* ]] && { [ "${word:0:1}" = - ] && sign=-1; word=${word:1}; }
  [[ $word == \$* ]] && word=$((16#${word:1})) || word=$((10#$word))
  echo $(((sign * word) & 0xFFFF))
}

# ---- the blocks: SOURCE, then the text ------------------------------------------------------------
sources=() texts=()
add_block() { # SOURCE TEXT, its last newlines left off
  local text=$2
  while [[ $text == *$'\n' ]]; do text=${text%$'\n'}; done
  [ -z "$text" ] || { sources+=("$1") && texts+=("$text"); }
}
trim() { local s=${1#"${1%%[! ]*}"}; printf '%s' "${s%"${s##*[! ]}"}"; }

# README.md: every code block indented by four blanks (more in a list), after a blank line.
text='' indent='' blank=1
while IFS= read -r line || [ -n "$line" ]; do
  if [[ $line == '    '* ]] && { [ -n "$text" ] || ((blank)); }; then
    lead=${line%%[! ]*}
    [ -z "$indent" ] || [ "${#lead}" -lt "${#indent}" ] && indent=$lead
    text+=$line$'\n'
  else
    [ -z "$text" ] || add_block README "$(sed "s/^$indent//" <<<"$text")"
    text='' indent=''
  fi
  [[ -z ${line// /} ]] && blank=1 || blank=0
done <"$top/README.md"
add_block README "$text"

# The manual pages: the .EX blocks under .SH EXAMPLES, with the roff escapes undone.
for page in "$man"/*.[17]; do
  while IFS= read -r -d $'\x1e' text; do
    add_block "$(basename "$page")" "$text"
  done < <(awk '/^\.SH/ { in_examples = ($0 == ".SH EXAMPLES") }
                in_examples && /^\.EE$/ { literal = 0; printf "\x1e" }
                in_examples && literal { print }
                in_examples && /^\.EX$/ { literal = 1 }' "$page" |
           sed 's/\\-/-/g; s/\\(aq/'"'"'/g; s/\\(dq/"/g; s/\\(ti/~/g; s/\\&//g; s/\\e/\\/g')
done

# Each tool's --help: the lines under "Examples:".
tools=()
for path in "$bin"/SW*; do
  tool=$(basename "$path") tools+=("$tool")
  examples=$("$path" --help | sed -n '/^Examples:$/,/^$/{/^Examples:$/d; s/^  //; p}')
  [ -n "$examples" ] || { echo "FAIL: $tool --help: shows no examples"; failed=$((failed + 1)); }
  add_block "$tool --help" "$examples"
done
[ "${#tools[@]}" -eq 13 ] || { echo "FAIL: $bin holds ${#tools[@]} tools, not 13"; failed=$((failed + 1)); }

# ---- the boards ---------------------------------------------------------------------------------
# A scratch board at /srv/board's place, and one at SF/ of a DOS drive's folder whose record names
# C:\SF\ as the board's system directory; both arranged as the fixture says.
make_boards() { # FIXTURE TOOL WORD
  work=$scratch/work board=$scratch/work/board dosc=$scratch/work/dosc
  [ "$1" = prev ] && return
  rm -rf "$work" && mkdir -p "$work/home" "$dosc/SF"
  cp -r "$top/sample/board" "$board" && cp -r "$top/sample/board/." "$dosc/SF/"
  printf '\006C:\\SF\\' | dd of="$dosc/SF/NODE1/SFNODE.DAT" bs=1 seek=18 conv=notrunc status=none
  for b in "$board" "$dosc/SF"; do
    case $1 in
      allon) for t in "${!file_of[@]}"; do write_setting "$b" "$t" 1; done; write_setting "$b" SWLOWSPD 9600 ;;
      unsaid) [ "$3" = 0 ] && write_setting "$b" "$2" 1 || write_setting "$b" "$2" 0 ;;
    esac
    # Dated in the past, so that a copy that keeps the time is told from one that does not.
    touch -d 2001-01-01 "$b/SFSYSTEM.DAT" "$b/NODE1/SFNODE.DAT"
  done
}

# A FAT image holding the DOS drive's board, where the block names ~/dos/board.img.
make_image() {
  mkdir -p "$work/home/dos" && img=$work/home/dos/board.img
  mkfs.fat -C "$img" 1440 >/dev/null && mmd -i "$img" ::SF ::SF/NODE1 &&
    mcopy -i "$img" "$dosc/SF/SFSYSTEM.DAT" ::SF/ && mcopy -i "$img" "$dosc/SF/NODE1/SFNODE.DAT" ::SF/NODE1/
}

# The example as this machine runs it: this board's places, the build's tools, no sudo, and a
# crontab line's command without its five time fields.
runnable() {
  sed -E "s|sudo ||g; s|/usr/bin/SW|$bin/SW|g; s|/srv/board|$board|g; s|/home/sysop/dosbox/c|$dosc|g" <<<"$1" |
    sed -E 's/^([0-9*,\/-]+ +){5}//'
}

# ---- the checks -----------------------------------------------------------------------------------
# The tool's bytes hold the last word the block gives it, and no other byte changed.
check_said() {
  local want got f line at
  want=$(value_of_word "$tool" "$word") got=$(read_setting "$after" "$tool")
  [ "$got" = "$want" ] || { fail "$tool holds $got after the example, not $want ($word)"; return; }
  for f in SFSYSTEM.DAT NODE1/SFNODE.DAT; do
    while read -r line; do
      at=${line%% *}
      [[ $at =~ ^[0-9]+$ ]] && [ "$(setting_path . "$tool")" = "./$f" ] && at=$((at - 1 - offset_of[$tool])) &&
        { [ "$at" -eq 0 ] || { [ "$at" -eq 1 ] && [ "$tool" = SWLOWSPD ]; }; } && continue
      fail "$f changed besides $tool's byte: $line"
      return
    done < <(cmp -l "$before/$f" "$after/$f" 2>&1)
  done
}
check_shown() {
  local glob='' line
  while IFS= read -r line; do
    [[ $line == '$ '* ]] && continue
    line=$(star_glob "$line")
    [ "$line" = ... ] && glob+='*' || glob+=${line//\*/\\*}$'\n'
  done <<<"$text"
  [[ $(cat "$out")$'\n' == $glob ]] || fail "the output is not as shown:"$'\n'"$(cat "$out")"
}
check() { # CHECK [ARG...]
  case $1 in
    said) check_said ;;
    shown) check_shown ;;
    stdout) [ "$(tail -n 1 "$out")" = "${*:2}" ] || fail "the last line of the output is not \"${*:2}\": $(cat "$out")" ;;
    namevalue) grep -qvE '^SW[A-Z]+ (ON|OFF|[0-9]+)$' "$out" && fail "lines other than NAME VALUE: $(cat "$out")" ;;
    copies)
      for f in SFSYSTEM.DAT:SFSYSTEM.DAT NODE1/SFNODE.DAT:NODE1.SFNODE.DAT; do
        copy=$(echo "$work"/home/board-backup/*/"${f#*:}")
        cmp -s "$board/${f%%:*}" "$copy" && [ "$(stat -c %Y "$copy")" = "$(stat -c %Y "$board/${f%%:*}")" ] ||
          fail "no copy of ${f%%:*} with its time as $copy"
      done ;;
    *) fail "the table names an unknown check: $1" ;;
  esac
}

# ---- each block: its row, its run, its checks ---------------------------------------------------
for i in "${!texts[@]}"; do
  source=${sources[$i]} text=${texts[$i]} problems='' img=''
  first=$(grep -vE '^[[:space:]]*(#|$)' <<<"$text" | head -n 1)
  how=
  while IFS='|' read -r row_source row_how row_first; do
    row_source=$(trim "$row_source") row_how=$(trim "$row_how") row_first=${row_first# }
    [[ $source == $row_source && $first == $(star_glob "$row_first") ]] && { how=$row_how; break; }
  done <<<"$rows"
  case $how in
    '') echo "FAIL: $source: $first: a new example needs a row in docs/examples_test.sh"; failed=$((failed + 1)); continue ;;
    skip:*) echo "SKIPPED: $source: $first: ${how#skip: }"; skipped=$((skipped + 1)); continue ;;
  esac
  IFS=';' read -r -a steps <<<"${how%%; wrong:*}"
  known_wrong=
  [[ $how == *'; wrong: '* ]] && known_wrong=${how#*; wrong: }
  # The setting tool the block names first, and the last word it gives that tool.
  tool=$(grep -oE '\bSW[A-Z]+\b' <<<"$text" | grep -xF -f <(printf '%s\n' "${!file_of[@]}") | head -n 1)
  word=$(grep -oE "\\b${tool:-SWSHOW} +[^ ;|)\"]+" <<<"$text" | tail -n 1 | sed -E 's/^[A-Z]+ +//')
  make_boards "$(trim "${steps[0]#run }")" "$tool" "$(value_of_word "$tool" "$word")"
  places=$board
  [[ $text == */home/sysop/dosbox/c* || $text == *'~/dos/board.img'* ]] && places=$dosc/SF
  if [[ $text == *'~/dos/board.img'* ]]; then
    if ! command -v mkfs.fat >/dev/null || ! command -v mcopy >/dev/null; then
      echo "SKIPPED: $source: $first: mtools and dosfstools are not installed"; skipped=$((skipped + 1)); continue
    fi
    make_image || fail "cannot make the FAT image"
  fi
  script=$(runnable "$text")
  [[ $text == '$ '* ]] && script=$(sed -n 's/^\$ //p' <<<"$script")
  before=$scratch/before after=$places out=$scratch/out
  rm -rf "$before" && cp -r "$places" "$before"
  # No terminal, as in cron, so that no screen is drawn into the one that runs the tests; no log line.
  (cd "$work/home" && env -u SFPATH -u SWDRIVES HOME="$work/home" PATH="$bin:$PATH" SWLOG=0 \
    setsid -w bash -e -c "$script" </dev/null >"$out" 2>"$scratch/err")
  status=$?
  if [ -n "$img" ]; then
    after=$scratch/image && rm -rf "$after" && mkdir -p "$after/NODE1"
    mcopy -i "$img" ::SF/SFSYSTEM.DAT "$after/" && mcopy -i "$img" ::SF/NODE1/SFNODE.DAT "$after/NODE1/"
  fi
  if [ "$status" -ne 0 ]; then
    fail "exit status $status: $(cat "$scratch/err")"
  else
    for step in "${steps[@]:1}"; do check $(trim "$step"); done
  fi
  if [ -n "$known_wrong" ] && [ -n "$problems" ]; then
    echo "WRONG, as known: $source: $first: $known_wrong"$'\n'"$problems"
    wrong=$((wrong + 1))
  elif [ -n "$known_wrong" ]; then
    echo "FAIL: $source: $first: it ends as its text says now: its row says it is wrong"
    failed=$((failed + 1))
  elif [ -n "$problems" ]; then
    echo "FAIL: $source: $first:"$'\n'"$problems"
    failed=$((failed + 1))
  else
    echo "ok: $source: $first"
    passed=$((passed + 1))
  fi
done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$wrong" -eq 0 ] || echo "$wrong examples are known to be wrong: each needs the fix its row names"
[ $((passed + failed + wrong)) -gt 0 ] || exit 77
exit $((failed > 0))
