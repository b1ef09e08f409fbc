#!/usr/bin/env bash
# xvfb.sh — runs a command on a virtual X server (Xvfb) of its own, the way
# every script here starts the stand-in's display:
#
#   scripts/xvfb.sh COMMAND [ARGS...]                  # screen 1280x720x24
#   scripts/xvfb.sh SERVER-ARGS... -- COMMAND [ARGS...]
#
# SERVER-ARGS (they start with "-") replace the default "-screen 0
# 1280x720x24"; "-nolisten tcp" is always added. The server picks a free
# display itself (-displayfd), so servers started at once by several users
# never race for one number, and it accepts only the command: a fresh
# cookie in a temporary authority file, given to the command as XAUTHORITY
# with DISPLAY. The exit status is the command's; 1 when the server does
# not start (its output is shown then, and kept out of the way otherwise).
# The server is stopped, and waited for, before the script returns, also
# when the script is interrupted.
#
# The server alone runs with its allocator tuned. Mesa's software path on
# EGL/X11 sends each 1280x720 frame as one 3.7 MB PutImage request; the
# server grows its request buffer for it and frees it afterwards, and the C
# library gives so large a block back to the system at once, so every frame
# the server pages in and zeroes some 900 fresh pages. That costs more than
# the whole frame's drawing. A higher mmap threshold keeps such blocks in
# the server's heap, and a higher trim threshold keeps the heap's top
# mapped. The command keeps the environment it was given.
set -euo pipefail

server_tunables=glibc.malloc.mmap_threshold=16777216:glibc.malloc.trim_threshold=268435456
# Seconds the server has to take connections before the run is given up.
start_bound=60

server_args=(-screen 0 1280x720x24)
if [ $# -gt 0 ] && [ "$1" != "${1#-}" ]; then
  server_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    server_args+=("$1")
    shift
  done
  if [ $# -eq 0 ]; then
    echo "xvfb.sh: server arguments end with -- before the command" >&2
    exit 2
  fi
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: xvfb.sh [SERVER-ARGS... --] COMMAND [ARGS...]" >&2
  exit 2
fi

tmp=$(mktemp -d -t xvfb.XXXXXX)
server=""
stop_server() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null || true
    # A server that does not stop on TERM within a few seconds is killed,
    # so that the script never hangs on it.
    local tries=50
    while kill -0 "$server" 2>/dev/null && [ $tries -gt 0 ]; do
      sleep 0.1
      tries=$((tries - 1))
    done
    kill -KILL "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
  rm -rf "$tmp"
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One cookie for any display number (family "wild", no number): the number
# is known only once the server has chosen it.
auth=$tmp/Xauthority
: >"$auth"
echo "ffff 0000  0000  0012 $(printf MIT-MAGIC-COOKIE-1 | od -An -tx1 | tr -d ' \n') 0010 $(mcookie)" |
  xauth -q -f "$auth" nmerge -

# The server writes its display number to the pipe once it takes
# connections; its end of the pipe closes if it exits before that.
mkfifo "$tmp/ready"
env GLIBC_TUNABLES="$server_tunables" Xvfb -displayfd 3 -auth "$auth" -nolisten tcp "${server_args[@]}" \
  3>"$tmp/ready" </dev/null >"$tmp/server.log" 2>&1 &
server=$!
display=""
read -r -t "$start_bound" display <"$tmp/ready" || true
if [ -z "$display" ]; then
  echo "xvfb.sh: Xvfb did not start:" >&2
  cat "$tmp/server.log" >&2 || true
  exit 1
fi

set +e
DISPLAY=":$display" XAUTHORITY="$auth" "$@"
status=$?
set -e
exit "$status"
