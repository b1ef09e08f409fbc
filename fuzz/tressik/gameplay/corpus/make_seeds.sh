#!/bin/sh
# make_seeds.sh — writes the seeds of gameplay_keeper_tables_fuzz: the
# data set's keeper tables (from tools/kolvirtdata), and small tables with
# the lines the loaders must skip, each as the four files joined by NULs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
files="$here/../../../../tools/kolvirtdata/files/data/keeper"
out="$here/keeper_tables"
mkdir -p "$out"

# The clip table of the data set is written by the scene writer from the
# keeper rig; its first lines are enough here.
seed() { printf '%s\0%s\0%s\0%s' "$2" "$3" "$4" "$5" > "$out/$1"; }

seed data_set "$(cat "$files/squares_defended_by_animations")" \
  "$(cat "$files/deflect_time_for_animation.txt")" \
  "stand idle
stand to ready
ready idle 01
save_low" \
  "0 2000 1
2100 500 0
2700 1600 1
13800 1000 0"
seed broken_lines "
only_name
bad x 3
some 5 y 7
dive_a 6 7" \
  "a 300
b x 100

c 100 200 more
dive_a 300 400" \
  "a

c
d" \
  "0 100 1
5 5 0
7 x 0
10 20 2
1 2"
seed extremes "dive 1 2 3 4 5 6 7 8 9 10 11 12 -1 99999999999" \
  "dive -2147483648 2147483647" \
  "x
y" \
  "-2147483648 -2147483648 1
2147483647 0 1"

# gameplay_gesture_mapping_fuzz: the data set's default tuning, and lines
# the loader must take or skip.
out="$here/gesture_mapping"
mkdir -p "$out"
cp "$here/../../../../tools/kolvirtdata/files/data/gesture_config/default.txt" "$out/data_set"
printf 'gyro_scale 0 0 0\ncentral_impulse_scale 1e38 1e38 1e38\ntiming_range 0.5 0.5\n' > "$out/zero_scales"
printf '  gyro_min 1 x 3\ntorque_impulse_scale\nspeed gyro_max 1 2 3\ngyro_max 9 9 9 9\r\ntiming_range 1e-3' > "$out/broken_lines"
