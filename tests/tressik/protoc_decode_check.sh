#!/bin/sh
# protoc_decode_check.sh PROTOC PROTO_DIR SAVE_HELPER WORK_DIR — the best
# results and settings the program saves are plain protobuf: protoc decodes
# them with the schemas alone.
set -eu
protoc=$1 protos=$2 helper=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$helper" "$work/save" once
"$protoc" --decode=scores.Player -I "$protos" "$protos/scores.proto" \
  < "$work/save/player_scores.binary" > "$work/scores.txt"
cat > "$work/scores.expected" <<'TEXT'
game_mode {
  game_mode: 2
  score {
    today_best: 40
    today_best_time: 1700000000
    personal_best: 90
  }
}
game_mode {
  game_mode: 0
}
TEXT
diff -u "$work/scores.expected" "$work/scores.txt"
"$protoc" --decode=settings.Settings -I "$protos" "$protos/settings.proto" \
  < "$work/save/local_settings.binary" > "$work/settings.txt"
printf 'first_run: false\nlanguage: "rus"\n' > "$work/settings.expected"
diff -u "$work/settings.expected" "$work/settings.txt"
rm -rf "$work"
