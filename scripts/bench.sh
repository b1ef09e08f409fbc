#!/usr/bin/env bash
# bench.sh — builds the release configuration, runs every benchmark program
# pinned to one core, and prints one table of engine against peer.
#
#   bash scripts/bench.sh                 # everything
#   BENCH_FILTER=qv3d bash scripts/bench.sh   # only programs whose name matches
#
# Environment:
#   BENCH_CPU          the core every run is pinned to (default: the last one)
#   BENCH_REPETITIONS  rounds: runs per benchmark, medians taken (default 7, at least 5)
#   BENCH_MIN_TIME     seconds per repetition (default 0.2)
#   BENCH_FILTER       a regular expression on the program names
#   BENCH_EXCLUDE      benchmarks left out (default: CallbackQueue, whose two
#                      threads hand events over by yielding: on one core it
#                      measures the scheduler); empty runs everything
#   BENCH_OUT          where the JSON results are kept (default build/release/bench-results)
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
# same arguments in the same program. The ratio is engine median / peer
# median (lower is better). An engine benchmark without a peer, and any
# benchmark named otherwise, is listed as "no peer". A target for a pair is
# declared in the TARGETS table below as "<program>:<Name>[/args] <limit>";
# a pair without a line there is printed as "report" (measured, no target).
# Every run of a benchmark is a process of its own, and the runs go in
# rounds: each round runs every benchmark of a program once, so an engine
# benchmark and its peer alternate. Without a DISPLAY the whole script runs
# under one xvfb-run. The medians are of CPU time, or of wall time for the
# benchmarks that measure it (UseRealTime: several threads, or a frame that
# waits for GL).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/release"
cpu=${BENCH_CPU:-$(($(getconf _NPROCESSORS_ONLN) - 1))}
repetitions=${BENCH_REPETITIONS:-7}
min_time=${BENCH_MIN_TIME:-0.2}
filter=${BENCH_FILTER:-.}
exclude=${BENCH_EXCLUDE-CallbackQueue}
out=${BENCH_OUT:-$dir/bench-results}
if [ "$repetitions" -lt 5 ]; then
  echo "bench.sh: BENCH_REPETITIONS must be at least 5 (medians of 5 or more)" >&2
  exit 2
fi
# Programs that open the TV window need a screen: without one the whole run
# goes under one virtual screen rather than starting one per run.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" bash "$0" "$@"
fi

# Targets: ratio limits engine/peer. "report" marks a pair measured without
# a target.
TARGETS='
qv3d_bench:Product                    1.0
qv3d_bench:ProductSet                 1.0
qv3d_bench:ProductInPlace             1.0
qv3d_bench:ProductGeneral             1.0
qv3d_bench:AffineInverse              1.0
qv3d_bench:Composite                  1.0
qv3d_bench:SkeletonSample             1.3
m3g_loader_bench:LoadScene             1.5
ozm_heap_bench:HeapTrace/0/threads:1             1.1
ozm_heap_bench:HeapReallocTrace/threads:1         1.1
ozm_heap_bench:HeapTrace/1/threads:1             report
ozm_heap_bench:HeapTrace/0/real_time/threads:3   report
ozm_heap_bench:HeapTrace/1/real_time/threads:3   report
qv3d_renderer_bench:FrameOutsideGL    1.1
qv3d_renderer_bench:Frame             report
runtime_kernel_bench:FormatPrint      0.9
runtime_kernel_bench:BlockAllocatorTrace  1.0
runtime_kernel_bench:FastLock             1.0
runtime_kernel_bench:FastLock/real_time/threads:4  2.0
runtime_host_image_bench:ImageLoadRaw     1.5
runtime_host_image_bench:ImageLoadLzma    1.2
qvphys_bench:SyncStep                 2.0
qvphys_bench:Load                     1.2
qvphys_bench:ClothStep                1.15
archery_media_bench:OggDecode         1.1
m3g_skinning_bench:Skinning           1.3
m3g_render_bench:RenderWorld          1.2
qvparticle_bench:Update/60000         0.01
qvparticle_bench:Update/400           report
qvparticle_bench:UpdateCount          1.1
qvparticle_bench:RespawnCount         1.1
qv3d_scene_load_bench:SceneLoad       1.5
'

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=ON >/dev/null
fi
# Only the benchmark programs and what they link.
targets=$(cmake --build "$dir" --target help | sed -n 's/^\([A-Za-z0-9_]*_bench\):.*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build "$dir" -j "$(nproc)" --target $targets >/dev/null

mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.log
failed=0
echo "Running on CPU $cpu: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc --all) cores," \
  "$repetitions rounds of ${min_time}s, medians" >&2
for program in $(find "$dir/bench" -type f -executable -name '*_bench' | sort); do
  name=$(basename "$program")
  [[ "$name" =~ $filter ]] || continue
  wrap=(taskset -c "$cpu")
  list=("$program" --benchmark_list_tests)
  if [ -n "$exclude" ]; then list+=(--benchmark_filter="-($exclude)"); fi
  echo "  $name" >&2
  mapfile -t benchmarks < <("${wrap[@]}" "${list[@]}" 2>/dev/null | grep '^BM_')
  # Rounds: each round runs every benchmark of the program once, so that an
  # engine benchmark and its peer alternate and a slow spell of a shared
  # machine falls on both rather than on one side's whole series. Each run
  # is a process of its own: an allocator's adaptive state (the C library's
  # mmap threshold, say) must not carry over from the benchmark before it.
  for round in $(seq 1 "$repetitions"); do
    index=0
    for benchmark in "${benchmarks[@]}"; do
      index=$((index + 1))
      run=$(printf '%03d@%02d' "$index" "$round")
      # The console output, with the library's own notes, goes to a log.
      "${wrap[@]}" "$program" --benchmark_filter="^${benchmark}\$" --benchmark_min_time="$min_time" \
        --benchmark_out_format=json --benchmark_out="$out/$name@$run.json" >>"$out/$name.log" 2>&1 ||
        { echo "    $benchmark failed: see $out/$name.log" >&2; failed=1; }
    done
  done
done

TARGETS="$TARGETS" python3 - "$out" <<'EOF'
import glob, json, os, re, statistics, sys

targets = {}
for line in os.environ["TARGETS"].splitlines():
    parts = line.split()
    if len(parts) == 2:
        targets[parts[0]] = parts[1]

runs = {}   # (program, role, name) -> ([ns per round], counters)
order = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    program = os.path.basename(path)[:-5].split("@")[0]
    with open(path) as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        run = b["run_name"]
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        # CPU time of the measuring thread, which other load on the machine
        # does not inflate; wall time for benchmarks that ask for it
        # (several threads, or waiting for the GPU).
        value = (b["real_time"] if "/real_time" in run else b["cpu_time"]) * scale
        m = re.match(r"BM_(Engine|Peer)_(.*)", run)
        role, name = (m.group(1), m.group(2)) if m else ("Other", run[3:] if run.startswith("BM_") else run)
        entry = runs.setdefault((program, role, name), ([], {}))
        entry[0].append(value)
        entry[1].update({k: v for k, v in b.items() if k == "gl_calls"})
        if (program, name) not in order:
            order.append((program, name))
medians = {key: (statistics.median(values), counters) for key, (values, counters) in runs.items()}

def fmt(ns):
    if ns >= 1e6:
        return "%.3f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.2f ns" % ns

rows = []
for program, name in order:
    engine = medians.get((program, "Engine", name)) or medians.get((program, "Other", name))
    peer = medians.get((program, "Peer", name))
    if engine is None:
        continue
    key = program + ":" + name
    if peer is None:
        rows.append((key, fmt(engine[0]), "-", "-", "-", "no peer", ""))
        continue
    ratio = engine[0] / peer[0]
    target = targets.get(key, "report")
    if target == "report":
        verdict = "report"
        shown = "report"
    else:
        verdict = "met" if ratio <= float(target) else "behind"
        shown = "<= " + target
    note = ""
    if "gl_calls" in engine[1] and "gl_calls" in peer[1]:
        note = "GL calls/frame %d vs %d" % (engine[1]["gl_calls"], peer[1]["gl_calls"])
    rows.append((key, fmt(engine[0]), fmt(peer[0]), "%.2f" % ratio, shown, verdict, note))

header = ("path", "engine median", "peer median", "ratio", "target", "result", "")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
for r in [header] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
EOF
# A benchmark that did not finish is named above the table; the run fails.
exit "$failed"
