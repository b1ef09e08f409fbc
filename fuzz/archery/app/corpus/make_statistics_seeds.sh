#!/bin/sh
# make_statistics_seeds.sh — writes the seeds of the statistics record's
# fuzz target from the big-endian words below (xxd turns the hex into
# bytes). UTF texts are written as the game's stream writes them: a count
# that takes a closing zero byte, the letters, the zero.
set -eu
out="$(cd "$(dirname "$0")" && pwd)/statistics"
mkdir -p "$out"
seed() {
  printf '%s' "$2" | tr -d ' ' | xxd -r -p > "$out/$1"
}
name='0002 41 00'
level53="00 0036ea98 000003e8 $name $name 00000001 0000004d"
rows="00002710 $name"
all=''
i=0
while [ $i -lt 16 ]; do all="$all $level53"; i=$((i + 1)); done
hof=''
i=0
while [ $i -lt 5 ]; do hof="$hof $rows"; i=$((i + 1)); done
seed v53 "00000035 $all $hof 01 00"
old=''
i=0
while [ $i -lt 12 ]; do old="$old 01 000007d0 $name"; i=$((i + 1)); done
seed v45 "0000002d $old $hof 00 01"
seed v51 "00000033 $old $hof 01 01"
# a lone continuation byte reads as a zero character, which ends the text
# when it is read back
eleven=''
i=0
while [ $i -lt 11 ]; do eleven="$eleven 01 000007d0 $name"; i=$((i + 1)); done
seed zero_in_text "00000033 01 000007d0 0002 80 00 $eleven $hof 01 01"
seed short '00000035 00 0036ea98'
seed other '00000034'
