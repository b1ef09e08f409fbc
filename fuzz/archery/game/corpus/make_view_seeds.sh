#!/bin/sh
# Writes the seeds of archery_view_state_fuzz: a player record (hurt flash,
# hearts, transform, blocked, delay) followed by a renderer record (arrow
# id, follow time, object id, camera and player transforms, flash time and
# colour), big-endian.
set -e
dir=$(dirname "$0")/view_state
mkdir -p "$dir"
# Hurt, 9 hearts, identity, free, no delay; nothing followed, identity
# transforms, a flash of 900 ms.
printf '\000\000\001\364\000\000\000\011\001\000\000\000\000\000\377\377\377\377\000\000\000\000\000\000\000\000\377\377\377\377\001\001\000\000\003\204\000\022\064\126' >"$dir/hurt_and_flash"
# A player moved across (x -5.5), blocked, 1000 ms delay; nothing
# followed, no flash.
printf '\000\000\000\000\000\000\000\012\000\077\200\000\000\000\000\000\000\000\000\000\000\300\260\000\000\000\000\000\000\077\200\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\077\200\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\077\200\000\000\001\000\000\003\350\377\377\377\377\000\000\000\000\000\000\000\000\377\377\377\377\001\001\000\000\000\000\000\000\000\000' >"$dir/moved_and_blocked"
# A found fault, mended: 90 ms of hurt flash left, which the target's
# three 33 ms frames run below 0; a save then wrote -9, which the loader
# refused.
printf '\000\000\000\132\000\000\000\012\001\000\000\000\000\000\377\377\377\377\000\000\000\000\000\000\000\000\377\377\377\377\001\001\000\000\000\000\000\000\000\000' >"$dir/flash_below_zero"
