#!/usr/bin/env bash
# bench.sh — builds the release configuration, runs every benchmark program
# pinned to one core, and prints one table of engine against peer.
#
#   bash scripts/bench.sh                 # everything
#   BENCH_FILTER=qv3d bash scripts/bench.sh   # only programs whose name matches
#
# Environment:
#   BENCH_CPU          the core every run is pinned to (default: the last one);
#                      a benchmark of N threads (".../threads:N") runs on N
#                      cores, this one and the N-1 below it
#   BENCH_MIN_ROUNDS   rounds every benchmark runs (default 6, at least 6: the
#                      fewest samples whose median has a 95% interval)
#   BENCH_MAX_ROUNDS   the cap of rounds for a pair that has not settled
#                      (default 20)
#   BENCH_REPORT_ROUNDS
#                      the cap of rounds for a pair without a target (a
#                      "report" pair, below), settled or not (default
#                      BENCH_MIN_ROUNDS; at most BENCH_MAX_ROUNDS)
#   BENCH_SETTLED      how close the 95% interval of a pair's ratio must be
#                      to the ratio, as a fraction of it (default 0.03)
#   BENCH_SETTLED_WIDTH
#                      how close it must be in the ratio's own units as well
#                      (default 0.025, so that two tables' figures of a
#                      settled pair lie within 0.05 of each other; the
#                      fraction alone allows 0.054 either way at 1.8)
#   BENCH_MIN_TIME     seconds each run of a benchmark lasts at least: one
#                      sample (default 0.2; at least 0.001, so that even a
#                      5 ns operation is timed over a millisecond or more)
#   BENCH_WARMUP       seconds each run first runs its benchmark untimed
#                      (default 0.1): the first iterations of a process pay
#                      once for what the later ones find ready (fresh pages
#                      of the heap, caches), and a first iteration that
#                      alone outlasts BENCH_MIN_TIME would be the run's one
#                      sample. A benchmark of a fixed count of iterations
#                      (".../iterations:N") the library warms up by
#                      running its whole count once untimed, however
#                      short BENCH_WARMUP is (0 alone leaves it out)
#   BENCH_REALTIME     1 (default): every run goes at the lowest real-time
#                      priority (chrt -f 1), so that no process of the
#                      ordinary policy (a build, a kernel thread such as
#                      kdamond) takes BENCH_CPU from it while it runs; 0, or
#                      a user the system refuses it, runs at the ordinary
#                      policy (the line that opens the run says which)
#   BENCH_FILTER       a regular expression on the program names: only the
#                      programs it matches are built and run
#   BENCH_EXCLUDE      benchmarks left out (default: CallbackQueue, whose two
#                      threads hand events over by yielding: on one core it
#                      measures the scheduler); empty runs everything
#   BENCH_OUT          where the JSON results are kept (default build/release/bench-results)
#   QV_JOBS            parallel jobs of the build (default: every core), as
#                      in the other scripts
#
# The release configuration is its own folder, build/release: CMake's
# Release type with -O2 and NDEBUG (the optimisation the shipped programs
# are built with), no tests, ccache shared with the other builds.
#
# Naming convention (how a benchmark joins the table):
#   BM_Engine_<Name>[/args]  the engine's (or runtime's) code
#   BM_Peer_<Name>[/args]    the same work done by the peer, written the way
#                            the peer's own users write it
# Each engine benchmark is paired with the peer of the same <Name> and the
# same arguments in the same program. The ratio is the median over the
# rounds of engine time / peer time of the same round (lower is better);
# until this table was paired by rounds it was engine median / peer median,
# which carries the drift of each side's series (see bench_table.py). An
# engine benchmark without a peer, and any
# benchmark named otherwise, is listed as "no peer". A target for a pair is
# declared in the TARGETS table below as "<program>:<Name>[/args] <limit>";
# a pair without a line there is printed as "report" (measured, no target).
# Every run of a benchmark is a process of its own, and the runs go in
# rounds: each round runs every benchmark of a program once, an engine
# benchmark and its peer back to back, the side that goes first swapping
# from round to round. After BENCH_MIN_ROUNDS rounds, further rounds run the
# pairs whose ratio is not yet settled: the 95% interval of the median of
# the per-round ratios (distribution-free, from the order statistics) does
# not lie within BENCH_SETTLED and BENCH_SETTLED_WIDTH of it; at
# BENCH_MAX_ROUNDS (or the cap its line of TARGETS states) a pair stops
# settled or not, and the table marks it. A pair without a target stops
# at BENCH_REPORT_ROUNDS (by default the fewest rounds): its figure is
# information, compared with nothing, and its rounds to the cap took half
# of a whole table (the pool's frames, 600 of them a run, on Mesa's
# software GL). Without a DISPLAY the whole script
# runs under one virtual screen (scripts/xvfb.sh). The medians are of CPU
# time, or of wall time for the benchmarks that measure it (UseRealTime:
# several threads, or a frame that waits for GL; UseManualTime: a time the
# benchmark takes itself, such as a program's start). The table gives each
# median with the least and the largest sample beside it, and the
# machine's load (uptime) before and after the runs. The columns: each
# side's median of its own samples with its least and largest sample (as
# before the pairing by rounds), the median of the per-round ratios and
# that median's 95% interval, the number of rounds that timed both sides,
# the target, met or behind (the ratio against the target), and notes
# ("not settled" when the ratio's interval is wider than BENCH_SETTLED or
# BENCH_SETTLED_WIDTH allow). A
# pair one of whose sides only ever reported an error (a benchmark of N
# threads that pins each to a core of its own, given fewer than N cores)
# is listed as "dropped" with the benchmark's message, and not run again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/release"
cpu=${BENCH_CPU:-$(($(getconf _NPROCESSORS_ONLN) - 1))}
min_rounds=${BENCH_MIN_ROUNDS:-6}
max_rounds=${BENCH_MAX_ROUNDS:-20}
report_rounds=${BENCH_REPORT_ROUNDS:-$min_rounds}
settled=${BENCH_SETTLED:-0.03}
settled_width=${BENCH_SETTLED_WIDTH:-0.025}
min_time=${BENCH_MIN_TIME:-0.2}
warmup=${BENCH_WARMUP:-0.1}
filter=${BENCH_FILTER:-.}
exclude=${BENCH_EXCLUDE-CallbackQueue}
out=${BENCH_OUT:-$dir/bench-results}
realtime=${BENCH_REALTIME:-1}
source "$top/scripts/jobs.sh" bench.sh
if [ "$min_rounds" -lt 6 ] || [ "$max_rounds" -lt "$min_rounds" ] || [ "$report_rounds" -lt "$min_rounds" ] ||
  [ "$report_rounds" -gt "$max_rounds" ]; then
  echo "bench.sh: BENCH_MIN_ROUNDS must be at least 6, BENCH_MAX_ROUNDS at least BENCH_MIN_ROUNDS and" \
    "BENCH_REPORT_ROUNDS between the two" >&2
  exit 2
fi
if ! python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0 else 1)" "$settled_width" 2>/dev/null; then
  echo "bench.sh: BENCH_SETTLED_WIDTH must be a number above 0" >&2
  exit 2
fi
if ! python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) >= 0.001 else 1)" "$min_time" 2>/dev/null; then
  echo "bench.sh: BENCH_MIN_TIME must be at least 0.001 seconds" >&2
  exit 2
fi
# Programs that open the TV window need a screen: without one the whole run
# goes under one virtual screen rather than starting one per run.
if [ -z "${DISPLAY:-}" ]; then
  exec bash "$top/scripts/xvfb.sh" bash "$0" "$@"
fi

# Targets: ratio limits engine/peer. "report" marks a pair measured without
# a target. A third column is the pair's own cap of rounds in place of
# BENCH_MAX_ROUNDS: for a pair whose rounds scatter so widely that twenty
# do not settle it (four threads contending for one lock: a run's ratio
# moves by 0.3 with how the threads meet), and whose rounds are short.
TARGETS='
qv3d_bench:Product                    1.0
qv3d_bench:ProductSet                 1.0
qv3d_bench:ProductInPlace             1.0
qv3d_bench:ProductGeneral             1.0
qv3d_bench:AffineInverse              1.0
qv3d_bench:Composite                  1.0
qv3d_bench:SkeletonSample             1.3
gameplay_bench:WorldStep               1.3
kolvirt_bench:GameUpdate              report
m3g_loader_bench:LoadScene             1.5
m3g_animate_bench:SkeletonAnimate     1.5
ozm_heap_bench:HeapTrace/1/threads:1             1.1
ozm_heap_bench:HeapTrace/0/threads:1             1.1
ozm_heap_bench:HeapReallocTrace/threads:1         1.1
ozm_heap_bench:HeapTrace/0/real_time/threads:3   report
ozm_heap_bench:HeapTrace/1/real_time/threads:3   report
qv3d_renderer_bench:MovingFrameOutsideGL  1.3
qv3d_renderer_bench:FrameOutsideGL        1.1
qv3d_renderer_bench:MovingFrame/real_time report
qv3d_renderer_bench:Frame/real_time       report
runtime_kernel_bench:FormatPrint      0.9
runtime_kernel_bench:BlockAllocatorTrace  1.0
runtime_kernel_bench:FastLock             1.0
runtime_kernel_bench:FastLock/real_time/threads:4  2.0  120
runtime_host_image_bench:ImageLoadRaw     1.5
runtime_host_image_bench:ImageLoadRawAgainstReadAndCopy  report
runtime_host_image_bench:ImageLoadLzma    1.2
qvphys_bench:SyncStep                 2.0
qvphys_bench:Load                     1.2
qvphys_bench:ClothStep                1.15
archery_media_bench:OggDecode         1.1
m3g_skinning_bench:Skinning           1.3
m3g_render_bench:MovingWorld          1.2
m3g_render_bench:RenderWorld          1.2
qv3d_scene_load_bench:SceneLoad       1.5
'

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=ON >/dev/null
fi
# Only the benchmark programs BENCH_FILTER selects (each program is the
# target of its name) and what they link: a run of one program need not
# wait for all the others to build.
targets=()
while read -r target; do
  if [[ "$target" =~ $filter ]]; then targets+=("$target"); fi
done < <(cmake --build "$dir" --target help | sed -n 's/^\([A-Za-z0-9_]*_bench\):.*/\1/p' | sort -u)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "bench.sh: no benchmark program matches BENCH_FILTER='$filter'" >&2
  exit 2
fi
# The build's own output goes to a log in the release folder, where the
# last run's list of what ninja built stays after the run.
build_log="$dir/bench-build.log"
echo "Building ${targets[*]} with $jobs jobs (log: $build_log)" >&2
cmake --build "$dir" -j "$jobs" --target "${targets[@]}" >"$build_log" 2>&1 ||
  { echo "bench.sh: the build failed: see $build_log" >&2; exit 1; }

# The cores a benchmark runs on: BENCH_CPU, and for one of N threads the
# N-1 cores below it as well (wrapping round), so that its threads run at
# once rather than taking turns on one core.
cores_for() {
  local threads cores c i
  threads=$(sed -n 's|.*/threads:\([0-9]*\).*|\1|p' <<<"$1")
  cores=$cpu
  for ((i = 1; i < ${threads:-1}; i++)); do
    c=$(((cpu - i + $(getconf _NPROCESSORS_ONLN)) % $(getconf _NPROCESSORS_ONLN)))
    cores="$cores,$c"
  done
  echo "$cores"
}

# Pinning gives a run its core but not the core to itself: the scheduler
# still puts other processes there, and each time one of them runs the
# benchmark comes back to caches and a TLB filled by someone else. A side
# with the larger working set pays more for that than its partner, so the
# quotient of a round moves with the machine's load instead of cancelling
# it. At the lowest real-time priority no process of the ordinary policy
# preempts the run on its core (the kernel's guard for such tasks still
# gives them a few percent of each second, and moves them to other cores).
policy=()
if [ "$realtime" = 1 ]; then
  if chrt -f 1 true 2>/dev/null; then
    policy=(chrt -f 1)
  else
    echo "bench.sh: real-time priority refused: the runs share their core with other processes" >&2
  fi
fi

table="$top/scripts/bench_table.py"
# The most rounds any pair may run: BENCH_MAX_ROUNDS, or a larger cap that
# a line of TARGETS states for its pair.
most_rounds=$max_rounds
most_rounds_note=""
while read -r path _ cap; do
  if [ -n "$cap" ] && [ "$cap" -gt "$most_rounds" ]; then
    most_rounds=$cap
    most_rounds_note="; up to $cap rounds for $path"
  fi
done <<<"$TARGETS"
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.log
failed=0
load_before=$(uptime)
echo "Running on CPU $cpu: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc --all) cores," \
  "$min_rounds to $max_rounds rounds ($report_rounds for a pair without a target) of ${min_time}s after ${warmup}s" \
  "untimed, ratios settled within $settled and $settled_width${most_rounds_note}," \
  "${policy[*]:-the ordinary policy}" >&2
for program in $(find "$dir/bench" -type f -executable -name '*_bench' | sort); do
  name=$(basename "$program")
  [[ "$name" =~ $filter ]] || continue
  list=("$program" --benchmark_list_tests)
  if [ -n "$exclude" ]; then list+=(--benchmark_filter="-($exclude)"); fi
  echo "  $name" >&2
  mapfile -t benchmarks < <(taskset -c "$cpu" "${list[@]}" 2>/dev/null | grep '^BM_')
  # Rounds: each round runs every benchmark of the program that still runs
  # once, a pair's two sides back to back, so that a slow spell of a shared
  # machine falls on both runs of a round and cancels in their quotient.
  # Each run is a process of its own: an allocator's adaptive state (the C
  # library's mmap threshold, say) must not carry over from the benchmark
  # before it, which is why the library's own interleaving of repetitions
  # inside one process (--benchmark_enable_random_interleaving) is not used.
  running=("${benchmarks[@]}")
  round=0
  while [ "${#running[@]}" -gt 0 ]; do
    round=$((round + 1))
    mapfile -t ordered < <(python3 "$table" order "$round" "${running[@]}")
    for benchmark in "${ordered[@]}"; do
      index=0
      for b in "${benchmarks[@]}"; do
        index=$((index + 1))
        [ "$b" = "$benchmark" ] && break
      done
      run=$(printf '%03d@%03d' "$index" "$round")
      # The console output, with the library's own notes, goes to a log.
      "${policy[@]}" taskset -c "$(cores_for "$benchmark")" "$program" --benchmark_filter="^${benchmark}\$" \
        --benchmark_min_time="$min_time" --benchmark_min_warmup_time="$warmup" --benchmark_out_format=json \
        --benchmark_out="$out/$name@$run.json" >>"$out/$name.log" 2>&1 ||
        { echo "    $benchmark failed: see $out/$name.log" >&2; failed=1; }
    done
    [ "$round" -lt "$min_rounds" ] && continue
    [ "$round" -ge "$most_rounds" ] && break
    mapfile -t running < <(TARGETS="$TARGETS" REPORT_ROUNDS="$report_rounds" MAX_ROUNDS="$max_rounds" \
      SETTLED_WIDTH="$settled_width" python3 "$table" unsettled "$out" "$name" "$settled" "${benchmarks[@]}")
  done
done
load_after=$(uptime)

echo "Load before:$load_before"
TARGETS="$TARGETS" SETTLED_WIDTH="$settled_width" python3 "$table" table "$out" "$settled"
echo "Load after: $load_after"
# A benchmark that did not finish is named above the table; the run fails.
exit "$failed"
