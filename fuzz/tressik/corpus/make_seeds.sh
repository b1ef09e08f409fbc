#!/bin/sh
# make_seeds.sh — writes the seeds of the soccer layer's fuzz targets from
# the text descriptions below; the binary seeds are the same messages
# encoded by protoc with the game's schemas.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
protos="$here/../../../tressik/proto"

text() { printf '%s' "$2" > "$here/config_text/$1"; }
binary() {
  printf '%s' "$3" | protoc --encode="$2" -I "$protos" "$protos/$(echo "$2" | sed 's/\..*//').proto" \
    > "$here/config_binary/$1"
}

keys='name: "render.s3d.enabled"
name: "render.s3d.eye_separation"
name: "parent"
name: "bestshot.target_size"
integer: 1
floating_point: 0.065
str: "base"
list_of_float { item: 1 item: 2 item: 3 }
value { type: ValueType_integer id: 0 id_for_name: 0 }
value { type: ValueType_floating_point id: 0 id_for_name: 1 }
value { type: ValueType_str id: 0 id_for_name: 2 }
value { type: ValueType_list_of_float id: 0 id_for_name: 3 }
'
bad_ids='name: "a"
name: "b"
integer: 4
value { type: ValueType_integer id: 7 id_for_name: 0 }
'
menu='button { label { text_size { x: 1 y: 1 z: 1 } text: "MainMenu.play" align: 3 color: 4278190335 } animated_node: "glow" }
text_field { label { text_size { x: 0.5 } text: "MainMenu.best_results.personal" } }
control_reference { type: BUTTON id: 0 }
control_reference { type: TEXT_FIELD id: 0 }
name2controlref { name: "main.buttons.play" ref_id: 0 }
name2controlref { name: "main.texts.best" ref_id: 1 }
'
player='game_mode { game_mode: 0 score { today_best: 12 today_best_time: 1700000000 personal_best: 30 } }
game_mode { game_mode: 2 }
'
language='str { name: "EndgameMenu.endgame_text" format: "Game over: %d" }
'
ball='physics { mass: 0.43 friction: 0.6 rolling_friction: 0.01 restitution: 0.7 damping { linear: 0.1 angular: 0.2 } }
'

# Presenter configurations for the menu screen: the names the fuzz screen
# has, and indexes that leave their lists.
presenter='button { label { text_size { x: 0.05 y: 0.05 z: 0.05 } text: "Controls.b0" align: 36 } animated_node: "label" }
text_field { label { text_size { x: 0.1 } text: "Controls.f0" align: 36 } }
control_reference { type: BUTTON id: 0 }
control_reference { type: TEXT_FIELD id: 0 }
name2controlref { name: "b0" ref_id: 0 }
name2controlref { name: "f0" ref_id: 1 }
name2controlref { name: "missing_field" ref_id: 1 }
'
bad_indexes='button { label { text_size { x: 1 } } }
control_reference { type: BUTTON id: 5 }
control_reference { type: TEXT_FIELD id: -1 }
control_reference { type: UNDEFINED id: 0 }
name2controlref { name: "b0" ref_id: 0 }
name2controlref { name: "b1" ref_id: 9 }
name2controlref { name: "f0" ref_id: 1 }
name2controlref { name: "b2" ref_id: 2 }
name2controlref { name: "b2" ref_id: -3 }
'
# A name with a zero byte inside: not the name before the zero.
name_with_zero='button { label { text_size { x: 1 } } }
control_reference { type: BUTTON id: 0 }
name2controlref { name: "b1\000x" ref_id: 0 }
'

mkdir -p "$here/config_text" "$here/config_binary" "$here/lines" "$here/clips" "$here/menu_config" "$here/l10n" \
  "$here/menu_files"
text keys "$keys"
text bad_ids "$bad_ids"
text menu "$menu"
text player "$player"
text language "$language"
text ball "$ball"
binary keys simple_config.Config "$keys"
binary bad_ids simple_config.Config "$bad_ids"
binary menu menu.config.Menu "$menu"
binary player scores.Player "$player"
binary language l10n.Language "$language"
binary ball physics.Ball "$ball"
printf '%s' "$presenter" | protoc --encode=menu.config.Menu -I "$protos" "$protos/menu.proto" > "$here/menu_config/presenter"
printf '%s' "$bad_indexes" | protoc --encode=menu.config.Menu -I "$protos" "$protos/menu.proto" \
  > "$here/menu_config/bad_indexes"
printf '%s' "$name_with_zero" | protoc --encode=menu.config.Menu -I "$protos" "$protos/menu.proto" \
  > "$here/menu_config/name_with_zero"
printf 'kick_01.ogg\nkick_02.ogg\r\n\nmenu music.ogg' > "$here/lines/sounds_list"
printf 'a\rb\r\r\n\r\n\n' > "$here/lines/carriage_returns"
printf '666 -333 0\n333 333 0\n' > "$here/clips/button_clips"
printf '0 0 1\n10 100 1\r\n0 333 0' > "$here/clips/loops_and_holds"
printf '2147483647 -2147483648 1\n-99999999999 5 0\nx\n\n  7\n' > "$here/clips/extremes"
printf 'open 0 333 0\nhover 333 333 0\npress 666 -333 0\n\nafter 1 2 1\n' > "$here/clips/named_clips"
# Language files: two keys (one twice), UTF-16 texts with a Cyrillic letter.
printf 'str { name: "MainMenu.best_results.today" format: "T\\000\\020\\004" }\nstr { name: "a" format: "" }\nstr { name: "a" format: "b\\000" }\n' \
  | protoc --encode=l10n.Language -I "$protos" "$protos/l10n.proto" > "$here/l10n/two_keys"
# The main menu's clip-set files.
printf 'open 3 6 0 4\nclose 2 1 5\nhover 1 2\npress 1 3\n' > "$here/menu_files/event_map"
printf '\nwire_ball\r\n' > "$here/menu_files/node_names"
printf 'open 9 1\n 4 x\n-1 -1\n' > "$here/menu_files/short_counts"
