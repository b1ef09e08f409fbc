# jobs_check.sh — sourced by the tests of scripts that take QV_JOBS: the
# checks every such test makes, kept in one place. The sourcing test
# defines `run` (the script under test, its output on stdout) first.

failures=0

expect() {  # expect WHAT OUTPUT PATTERN
  case "$2" in
    *"$3"*) ;;
    *) echo "$1: expected '$3' in: $2"; failures=$((failures + 1)) ;;
  esac
}

# Each count that is not a whole number above 0 must end the script with
# status 2 before any output matching the glob STEP appears.
refuses_bad_counts() {  # refuses_bad_counts STEP
  local bad status out
  for bad in abc 0 00 -3 1.5 "2 3"; do
    status=0
    out=$(QV_JOBS=$bad run) || status=$?
    if [ "$status" -ne 2 ]; then
      echo "QV_JOBS=$bad: exit $status, expected 2 ($out)"
      failures=$((failures + 1))
    fi
    # shellcheck disable=SC2254
    case "$out" in $1) echo "QV_JOBS=$bad: a step ran: $out"; failures=$((failures + 1)) ;; esac
  done
}
