# jobs.sh — sourced by the scripts that build or test: sets `jobs` to QV_JOBS,
# the number of parallel jobs (every core when it is unset or empty), or
# stops the script with status 2 when QV_JOBS is not a whole number above 0.
# On a machine shared with other builds it keeps a script to its share, and
# a bad value is refused before anything is configured, built or run.
#
#   source "$top/scripts/jobs.sh" <script name for the message>
jobs=${QV_JOBS:-$(nproc)}
case "$jobs" in
  *[!0-9]*|0*) echo "${1:-$(basename "$0")}: QV_JOBS must be a whole number of jobs above 0, not '$jobs'" >&2; exit 2 ;;
esac
