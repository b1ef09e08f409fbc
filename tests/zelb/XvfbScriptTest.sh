#!/usr/bin/env bash
# XvfbScriptTest.sh XVFB_SH PROBE — runs the display script with small
# commands and checks what it promises: the command's exit status, the
# server arguments, a display that only the command's cookie opens, the
# allocator settings in the server's environment alone, a server and a
# temporary folder gone afterwards (also after a failure or a signal), and
# a refusal without running the command when the server cannot start.
# Nothing here waits for a moment of the clock: the script returns once its
# server has ended, and every check follows that.
set -uo pipefail
xvfb=${1:?usage: XvfbScriptTest.sh XVFB_SH PROBE}
probe=${2:?usage: XvfbScriptTest.sh XVFB_SH PROBE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The command half of a case: notes the display, the authority file, the
# server's process (the one Xvfb started with this run's own authority
# file), the server's environment and the command's GLIBC_TUNABLES, then runs what it
# is given.
cat >"$work/note.sh" <<'EOF'
notes=$1
shift
echo "$DISPLAY" >"$notes/display"
echo "$XAUTHORITY" >"$notes/auth"
for pid in $(pgrep -f -- "-auth $XAUTHORITY( |\$)"); do
  [ "$(basename "$(readlink "/proc/$pid/exe")")" = Xvfb ] || continue
  echo "$pid" >"$notes/server"
  # The C library parses GLIBC_TUNABLES in place and ends each setting
  # with a NUL there, so the server's own view splits the variable at the
  # colons: they are joined again for the check.
  tr '\0' ':' <"/proc/$pid/environ" >"$notes/server-environment"
done
printf '%s' "${GLIBC_TUNABLES-unset}" >"$notes/command-tunables"
exec "$@"
EOF

# run NAME [XVFB ARGS...]: one run in a fresh notes folder, its status,
# output and error kept there.
run() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  bash "$xvfb" "$@" </dev/null >"$work/$name/out" 2>"$work/$name/err"
  echo $? >"$work/$name/status"
}

# The server noted by a case ended with the script, and the run's
# temporary folder (the authority file's) is gone.
check_ended() {
  local name=$1 pid
  if [ ! -s "$work/$name/server" ]; then
    fail "$name: no Xvfb process found with the run's authority file"
    return
  fi
  pid=$(cat "$work/$name/server")
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name: the server $pid still runs after the script returned"
  fi
  if [ -e "$(dirname "$(cat "$work/$name/auth")")" ]; then
    fail "$name: the temporary folder $(dirname "$(cat "$work/$name/auth")") is left"
  fi
}

# Cases: name | expected status | expected output | the script's arguments
# (words as the shell reads them; NOTE stands for the note wrapper, PROBE
# for the probe).
while IFS='|' read -r name status output args; do
  [ -n "$name" ] || continue
  eval "set -- $args"
  words=()
  for w in "$@"; do
    case $w in
      NOTE) words+=(bash "$work/note.sh" "$work/$name") ;;
      PROBE) words+=("$probe") ;;
      *) words+=("$w") ;;
    esac
  done
  run "$name" "${words[@]}"
  got=$(cat "$work/$name/status")
  [ "$got" = "$status" ] || fail "$name: status $got, expected $status ($(cat "$work/$name/err"))"
  [ "$(cat "$work/$name/out")" = "$output" ] || fail "$name: printed '$(cat "$work/$name/out")', expected '$output'"
  [[ "$(cat "$work/$name/display")" =~ ^:[0-9]+$ ]] || fail "$name: DISPLAY '$(cat "$work/$name/display")'"
  check_ended "$name"
done <<'EOF'
default_screen|0|1280x720|NOTE PROBE
server_args_replace_default|0|640x480|-screen 0 640x480x24 -noreset -- NOTE PROBE
status_passed_through|7||NOTE sh -c 'exit 7'
failing_command_status|1||NOTE false
signalled_command_status|137||NOTE sh -c 'kill -KILL $$'
EOF

# The server has the allocator settings; the command has the environment
# it was given, set or unset.
for given in unset glibc.malloc.check=0; do
  name=tunables_$given
  if [ "$given" = unset ]; then
    (unset GLIBC_TUNABLES && run "$name" bash "$work/note.sh" "$work/$name" true)
  else
    (export GLIBC_TUNABLES=$given && run "$name" bash "$work/note.sh" "$work/$name" true)
  fi
  grep -qF ":GLIBC_TUNABLES=glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=268435456:" \
    <(echo ":$(cat "$work/$name/server-environment" 2>/dev/null)") ||
    fail "$name: the server's environment lacks the allocator settings"
  command=$(cat "$work/$name/command-tunables")
  [ "$command" = "$given" ] || fail "$name: the command's GLIBC_TUNABLES is '$command', expected '$given'"
  check_ended "$name"
done

# Only the cookie opens the display: the probe without it is refused.
name=cookie_required
run "$name" bash "$work/note.sh" "$work/$name" env XAUTHORITY=/dev/null "$probe"
[ "$(cat "$work/$name/status")" = 1 ] || fail "$name: the probe without the cookie got status $(cat "$work/$name/status")"
check_ended "$name"

# A second run started inside the first gets a display of its own while
# the first still holds its.
name=nested_runs_get_own_displays
mkdir -p "$work/inner"
run "$name" bash "$work/note.sh" "$work/$name" bash "$xvfb" bash "$work/note.sh" "$work/inner" "$probe"
[ "$(cat "$work/$name/status")" = 0 ] || fail "$name: status $(cat "$work/$name/status") ($(cat "$work/$name/err"))"
[ "$(cat "$work/$name/out")" = 1280x720 ] || fail "$name: the inner probe printed '$(cat "$work/$name/out")'"
[ "$(cat "$work/$name/display")" != "$(cat "$work/inner/display")" ] ||
  fail "$name: both runs got display $(cat "$work/inner/display")"
check_ended "$name"
check_ended inner

# A TERM to the script while its command runs: the script ends with
# 128+15 once the command has ended, and its server ends with it.
name=terminated_script
run "$name" bash "$work/note.sh" "$work/$name" sh -c 'kill -TERM $PPID; exit 0'
[ "$(cat "$work/$name/status")" = 143 ] || fail "$name: status $(cat "$work/$name/status"), expected 143"
check_ended "$name"

# A server that cannot start: status 1, its complaint shown, the command
# never run, no temporary folder left (the run's own TMPDIR stays empty).
name=server_fails_to_start
mkdir -p "$work/$name/tmp"
(export TMPDIR=$work/$name/tmp && run "$name" -no-such-option -- touch "$work/$name/ran")
[ "$(cat "$work/$name/status")" = 1 ] || fail "$name: status $(cat "$work/$name/status"), expected 1"
grep -q 'Xvfb did not start' "$work/$name/err" || fail "$name: no note that the server did not start"
grep -q 'no-such-option' "$work/$name/err" || fail "$name: the server's own complaint is not shown"
[ ! -e "$work/$name/ran" ] || fail "$name: the command ran without a server"
[ -z "$(ls -A "$work/$name/tmp")" ] || fail "$name: left $(ls -A "$work/$name/tmp") in its TMPDIR"

# Usage errors: status 2 and no server.
for args in "" "-noreset" "-noreset --"; do
  name="usage '$args'"
  # shellcheck disable=SC2086
  bash "$xvfb" $args >/dev/null 2>&1
  got=$?
  [ "$got" = 2 ] || fail "$name: status $got, expected 2"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all cases passed"
