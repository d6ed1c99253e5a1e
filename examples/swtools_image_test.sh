#!/usr/bin/env bash
# Runs swtools-image on FAT12, FAT16 and FAT32 images made with mkfs.fat that hold the sample
# board as C:\SF, and reads what it left out of each image with mcopy.
# Usage: swtools_image_test.sh BIN_DIR SAMPLE_BOARD; exit 77 where mkfs.fat or mtools is missing.
set -u
bin=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
script="$here/swtools-image"
for program in mkfs.fat mmd mcopy; do
  if ! PATH="/usr/sbin:/sbin:$PATH" command -v "$program" >/dev/null; then
    echo "SKIP: $program is not installed (scripts/test installs dosfstools and mtools)"
    exit 77
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/swimage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# mcopy as the script finds it on PATH: each call noted in $scratch/calls, then the real one.
mkdir "$scratch/wrap"
real_mcopy=$(command -v mcopy)
printf '#!/bin/sh\necho "$*" >>"%s/calls"\nexec "%s" "$@"\n' "$scratch" "$real_mcopy" >"$scratch/wrap/mcopy"
chmod +x "$scratch/wrap/mcopy"

image="$scratch/board.img"
make_image() { # FAT_BITS SIZE_KB: the sample board as C:\SF\NODE1\SFNODE.DAT and C:\SF\SFSYSTEM.DAT
  rm -f "$image"
  PATH="/usr/sbin:/sbin:$PATH" mkfs.fat -C -F "$1" "$image" "$2" >/dev/null &&
    mmd -i "$image" ::SF ::SF/NODE1 &&
    mcopy -i "$image" "$sample/NODE1/SFNODE.DAT" ::SF/NODE1/ &&
    mcopy -i "$image" "$sample/SFSYSTEM.DAT" ::SF/
}
run() { # ARG...: the script with no terminal, as cron runs it; sets status, out, err
  : >"$scratch/calls"
  status=0
  env -i PATH="$scratch/wrap:$bin:/usr/bin:/bin" TMPDIR="$scratch" setsid "$script" "$@" </dev/null >"$scratch/out" 2>"$scratch/err" ||
    status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  back=$(grep -- '^-o ' "$scratch/calls" | sed 's/.* :://')  # the files copied back
}
in_image() { # PATH: the file's bytes out of the image, in hex
  mcopy -n -i "$image" "::$1" "$scratch/read" && od -An -tx1 -v "$scratch/read"
}
sample_bytes() { od -An -tx1 -v "$1"; }
with_byte() { # FILE OFFSET VALUE: the file's bytes in hex with one byte changed
  cp "$1" "$scratch/expected"
  printf "\\$(printf '%03o' "$3")" | dd of="$scratch/expected" bs=1 seek="$2" conv=notrunc 2>/dev/null
  od -An -tx1 -v "$scratch/expected"
}

# Columns: FAT bits, image size in KB (clusters of 512 bytes, 2 KB and 512 bytes).
for fat in "12 1440" "16 16384" "32 36000"; do
  set -- $fat
  what="FAT$1"
  make_image "$1" "$2" || { fail "$what: the image cannot be made"; continue; }
  node="$sample/NODE1/SFNODE.DAT"
  system="$sample/SFSYSTEM.DAT"

  # A node-record tool: its byte changed in the image, only SFNODE.DAT copied back.
  run "$image" 'C:\SF\NODE1' SWCOLR OFF
  [ "$status" -eq 0 ] || fail "$what SWCOLR OFF: exit status $status, stderr: $err"
  [ -z "$out$err" ] || fail "$what SWCOLR OFF: said: $out$err"
  [ "$(in_image SF/NODE1/SFNODE.DAT)" = "$(with_byte "$node" 4 0)" ] || fail "$what SWCOLR OFF: SFNODE.DAT in the image"
  [ "$(in_image SF/SFSYSTEM.DAT)" = "$(sample_bytes "$system")" ] || fail "$what SWCOLR OFF: SFSYSTEM.DAT in the image"
  [ "$back" = "/SF/NODE1/SFNODE.DAT" ] || fail "$what SWCOLR OFF: copied back: $back"

  # The same word again changes no byte: nothing is copied back.
  run "$image" 'c:\sf\node1' SWCOLR off
  [ "$status" -eq 0 ] && [ -z "$back" ] || fail "$what SWCOLR OFF again: exit status $status, copied back: $back"

  # A system-record tool, through the node record's systemPath (../): only SFSYSTEM.DAT goes back.
  run "$image" 'C:\SF\NODE1' SWDOORPW ON
  [ "$status" -eq 0 ] || fail "$what SWDOORPW ON: exit status $status, stderr: $err"
  [ "$(in_image SF/SFSYSTEM.DAT)" = "$(with_byte "$system" 168 1)" ] || fail "$what SWDOORPW ON: SFSYSTEM.DAT"
  [ "$back" = "/SF/SFSYSTEM.DAT" ] || fail "$what SWDOORPW ON: copied back: $back"

  # SWSHOW reads the copies and writes its lines; nothing goes back.
  run "$image" 'C:\SF\NODE1' SWSHOW SWCOLR
  [ "$status" -eq 0 ] && [ "$out" = OFF ] && [ -z "$back" ] ||
    fail "$what SWSHOW: exit status $status, said: $out$err, copied back: $back"
done

# A node directory the image does not hold: the tool's own missing-file line and status.
make_image 12 1440
run "$image" 'C:\SF\NODE2' SWCOLR ON
[ "$status" -eq 3 ] && [ -z "$back" ] || fail "no NODE2: exit status $status, copied back: $back"
case $err in *"cannot copy /SF/NODE2/SFNODE.DAT out of"*) ;; *) fail "no NODE2: stderr: $err" ;; esac

# A tool that changed its copy but failed: nothing goes back, and the copies are kept and named.
mkdir "$scratch/tools"
printf '#!/bin/sh\n"%s/SWCOLR" "$@"\nexit 5\n' "$bin" >"$scratch/tools/failing"
chmod +x "$scratch/tools/failing"
run "$image" 'C:\SF\NODE1' "$scratch/tools/failing" OFF
[ "$status" -eq 5 ] && [ -z "$back" ] || fail "a failing tool: exit status $status, copied back: $back"
case $err in *"ended with exit status 5; nothing was copied back; its copies are in $scratch/swtools-image."*) ;;
  *) fail "a failing tool: stderr: $err" ;; esac
[ "$(in_image SF/NODE1/SFNODE.DAT)" = "$(sample_bytes "$sample/NODE1/SFNODE.DAT")" ] || fail "a failing tool: changed"

# The image held open by another program (the emulator): refused before anything is copied.
exec 7<"$image"  # this shell holds it, as an emulator would
run "$image" 'C:\SF\NODE1' SWCOLR OFF
exec 7<&-
[ "$status" -eq 3 ] || fail "image in use: exit status $status"
[ "$err" = "swtools-image: $image is in use (the emulator running, or a mount of it): stop the emulator, unmount it, run again" ] ||
  fail "image in use: stderr: $err"
[ "$(in_image SF/NODE1/SFNODE.DAT)" = "$(sample_bytes "$sample/NODE1/SFNODE.DAT")" ] || fail "image in use: changed"

# The image changed while the tool ran (an emulator started meanwhile): nothing copied back, the
# tool's copy named.
cat >"$scratch/tools/SWCOLR" <<EOF
#!/bin/sh
mcopy -n -i "$image" ::SF/NODE1/SFNODE.DAT "$scratch/poke" && printf '\\007' | dd of="$scratch/poke" bs=1 seek=100 conv=notrunc 2>/dev/null
mcopy -o -i "$image" "$scratch/poke" ::SF/NODE1/SFNODE.DAT
exec "$bin/SWCOLR" "\$@"
EOF
chmod +x "$scratch/tools/SWCOLR"
run "$image" 'C:\SF\NODE1' "$scratch/tools/SWCOLR" OFF
[ "$status" -eq 3 ] || fail "changed meanwhile: exit status $status"
case $err in *"/SF/NODE1/SFNODE.DAT changed in $image while"*"not copied back"*) ;; *) fail "changed meanwhile: stderr: $err" ;; esac
[ "$(in_image SF/NODE1/SFNODE.DAT)" = "$(with_byte "$sample/NODE1/SFNODE.DAT" 100 7)" ] ||
  fail "changed meanwhile: the image lost the other program's byte"

# A wrong command line.
run "$image"
[ "$status" -eq 2 ] || fail "no tool: exit status $status"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "swtools-image: every case passed on FAT12, FAT16 and FAT32"
