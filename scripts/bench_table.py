#!/usr/bin/env python3
"""The statistics of scripts/bench.sh over the JSON results of its runs.

  bench_table.py order ROUND BENCHMARK...
      prints BENCHMARK... in the order round ROUND runs them: each engine
      benchmark next to its peer, the peer first in even rounds.
  bench_table.py unsettled OUT PROGRAM SETTLED BENCHMARK...
      prints, one a line, the benchmarks of PROGRAM (given in list order)
      that need another round: both sides of every pair whose ratio is not
      yet settled. Benchmarks without a partner are not run again. With
      REPORT_ROUNDS in the environment, neither is a pair that has no
      target in TARGETS once it has timed that many rounds; with
      MAX_ROUNDS, neither is any other pair once it has timed that many,
      or the cap of rounds its line in TARGETS states.
  bench_table.py table OUT SETTLED
      prints the table; the targets come from the environment (TARGETS).

A result file is OUT/<program>@<list index>@<round>.json. A pair's ratio
is taken per round, engine over peer of the same round, and the pair's
ratio is the median of those per-round ratios. It is settled when the
median's 95% interval, taken from the order statistics of the per-round
ratios (distribution-free), lies within SETTLED (a fraction) of that
median on both sides and, with SETTLED_WIDTH in the environment, within
that much of it in the ratio's own units. Fewer than 6 rounds give no
such interval.
"""
import glob
import json
import math
import os
import re
import statistics
import sys


def pair_key(run):
    """(role, name) of a benchmark's name: role Engine, Peer or Other."""
    m = re.match(r"BM_(Engine|Peer)_(.*)", run)
    if m:
        return m.group(1), m.group(2)
    return "Other", run[3:] if run.startswith("BM_") else run


def load(out, program=None):
    """{(program, run name): {"values": [ns], "rounds": {round: ns},
    "counters": {}, "label": str, "errors": [message]}} in the order first
    seen, and that order. A run the benchmark itself reported as an error
    (a benchmark of N threads given fewer cores, say) adds its message and
    no time."""
    runs = {}
    order = []
    for path in sorted(glob.glob(os.path.join(out, "*.json"))):
        fields = os.path.basename(path)[:-5].split("@")
        name = fields[0]
        round_number = int(fields[2]) if len(fields) >= 3 and fields[2].isdigit() else None
        if program is not None and name != program:
            continue
        with open(path) as f:
            try:
                data = json.load(f)
            except json.JSONDecodeError:
                continue  # a run that crashed while writing
        for b in data["benchmarks"]:
            if b.get("run_type") == "aggregate":
                continue
            run = b["run_name"]
            key = (name, run)
            if b.get("error_occurred"):
                entry = runs.setdefault(key, new_entry())
                entry["errors"].append(b.get("error_message", "error"))
                if key not in order:
                    order.append(key)
                continue
            scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            # CPU time of the measuring thread, which other load on the
            # machine does not inflate; wall time for benchmarks that ask for
            # it (several threads, or waiting for the GPU), and the time a
            # benchmark measured itself (a program it started, a frame's
            # presentation), which the library reports as the real time: the
            # CPU time is then only that of the thread that waited.
            timed_by_wall = "/real_time" in run or "/manual_time" in run
            value = (b["real_time"] if timed_by_wall else b["cpu_time"]) * scale
            entry = runs.setdefault(key, new_entry())
            entry["values"].append(value)
            if round_number is not None:
                entry["rounds"][round_number] = value
            entry["counters"].update({k: v for k, v in b.items() if k == "gl_calls"})
            if b.get("label"):
                entry["label"] = b["label"]
            if key not in order:
                order.append(key)
    return runs, order


def new_entry():
    return {"values": [], "rounds": {}, "counters": {}, "label": "", "errors": []}


def dropped(entry):
    """The message of a benchmark none of whose runs gave a time, or None."""
    if entry is None or entry["values"] or not entry["errors"]:
        return None
    return entry["errors"][0]


def median_interval(values):
    """The 95% interval of the median from the order statistics, or None
    for fewer samples than give one."""
    n = len(values)
    ordered = sorted(values)
    # The largest j with P(Binomial(n, 1/2) < j) <= 0.025: the interval is
    # from the j-th smallest to the j-th largest sample.
    j = 0
    below = 0.0
    while True:
        below += math.comb(n, j) / 2.0**n
        if below > 0.025:
            break
        j += 1
    if j < 1:
        return None
    return ordered[j - 1], ordered[n - j]


def is_settled(values, settled, width=None):
    interval = median_interval(values)
    if interval is None:
        return False
    median = statistics.median(values)
    # A fraction alone loosens with the ratio: at 3% a figure of 1.8 may lie
    # 0.054 either way of what it measures, and two tables of the same code
    # may then give figures 0.1 apart.
    bound = settled * median if width is None else min(settled * median, width)
    return median - interval[0] <= bound and interval[1] - median <= bound


def settled_width():
    """SETTLED_WIDTH of the environment as a number, or None without it."""
    width = os.environ.get("SETTLED_WIDTH")
    return float(width) if width else None


def round_ratios(engine, peer):
    """Engine over peer for every round that timed both sides.

    The machine's speed drifts from minute to minute (other programs, the
    host of the virtual machine, the clock): a ratio of two medians taken
    over a whole series carries the drift of each side, while the two runs
    of one round follow each other within a second and share it, so their
    quotient keeps only what differs between the two codes."""
    common = sorted(set(engine["rounds"]) & set(peer["rounds"]))
    return [engine["rounds"][r] / peer["rounds"][r] for r in common if peer["rounds"][r] > 0]


def order(round_number, benchmarks):
    """The run order of one round: a pair's two runs back to back, so that
    they share the machine's state of that moment; which side goes first
    alternates by round, so that what one run leaves behind for the next
    (a warm clock, the file cache) does not favour one side."""
    listed = set(benchmarks)
    done = set()
    result = []
    for run in benchmarks:
        if run in done:
            continue
        other = partner(run)
        if other is None or other not in listed:
            result.append(run)
            done.add(run)
            continue
        engine, peer = (run, other) if pair_key(run)[0] == "Engine" else (other, run)
        result += [peer, engine] if round_number % 2 == 0 else [engine, peer]
        done.update((engine, peer))
    return result


def partner(run):
    role, name = pair_key(run)
    if role == "Engine":
        return "BM_Peer_" + name
    if role == "Peer":
        return "BM_Engine_" + name
    return None


def targets_of(text):
    """{"<program>:<Name>[/args]": limit or "report"} of a TARGETS text."""
    targets = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) in (2, 3):
            targets[parts[0]] = parts[1]
    return targets


def caps_of(text):
    """{"<program>:<Name>[/args]": rounds} of the TARGETS lines that state a
    cap of rounds of their own after the limit."""
    caps = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            caps[parts[0]] = int(parts[2])
    return caps


def cap_of(key, targets, caps):
    """The rounds after which the pair of that key runs no more, settled or
    not, or None for no cap."""
    if targets.get(key, "report") == "report":
        cap = os.environ.get("REPORT_ROUNDS")
    else:
        cap = caps.get(key, os.environ.get("MAX_ROUNDS"))
    return None if cap is None else int(cap)


def unsettled(out, program, settled, benchmarks):
    runs, _ = load(out, program)
    # A pair without a target stops at REPORT_ROUNDS: why, bench.sh says.
    targets = targets_of(os.environ.get("TARGETS", ""))
    caps = caps_of(os.environ.get("TARGETS", ""))
    width = settled_width()
    listed = set(benchmarks)
    again = []
    for run in benchmarks:
        other = partner(run)
        if other is None or other not in listed:
            continue
        mine, theirs = runs.get((program, run)), runs.get((program, other))
        # A side that only ever failed fails again: another round of it
        # would time nothing.
        if dropped(mine) or dropped(theirs):
            continue
        if mine is None or theirs is None:
            again.append(run)
            continue
        # Both sides judge the same engine-over-peer ratios: the interval of
        # the inverse ratios is not the inverse's share of the median, and a
        # side that judged its pair settled by them stopped while its
        # partner ran on, leaving rounds that timed one side only.
        engine, peer = (mine, theirs) if pair_key(run)[0] == "Engine" else (theirs, mine)
        ratios = round_ratios(engine, peer)
        cap = cap_of(program + ":" + pair_key(run)[1], targets, caps)
        capped = cap is not None and len(ratios) >= cap
        if not capped and not is_settled(ratios, settled, width):
            again.append(run)
    for run in again:
        print(run)


def fmt(ns):
    if ns >= 1e6:
        return "%.3f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.2f ns" % ns


def spread(ns_values):
    """The median with the least and the largest sample."""
    if not ns_values:
        return "-"
    return "%s [%s..%s]" % (fmt(statistics.median(ns_values)), fmt(min(ns_values)), fmt(max(ns_values)))


def ratio_summary(ratios):
    """(median, 95% interval or None) of the per-round ratios."""
    if not ratios:
        return None, None
    return statistics.median(ratios), median_interval(ratios)


def table(out, settled):
    targets = targets_of(os.environ.get("TARGETS", ""))
    runs, order = load(out)
    rows = []
    seen = set()
    for program, run in order:
        role, name = pair_key(run)
        if (program, name) in seen or role == "Peer" and (program, "BM_Engine_" + name) in runs:
            continue
        seen.add((program, name))
        engine = runs[(program, run)]
        peer = runs.get((program, "BM_Peer_" + name)) if role == "Engine" else None
        key = program + ":" + name
        # A benchmark that could not run as asked is listed with its reason
        # rather than left out of the table.
        reason = dropped(engine) or dropped(peer)
        if reason:
            rows.append((key, spread(engine["values"]), spread(peer["values"]) if peer else "-", "-", "-", "0", "-",
                         "dropped", reason))
            continue
        rounds = str(len(engine["values"]))
        if peer is None:
            rows.append((key, spread(engine["values"]), "-", "-", "-", rounds, "-", "no peer", engine["label"]))
            continue
        ratios = round_ratios(engine, peer)
        rounds = str(len(ratios))
        ratio, interval = ratio_summary(ratios)
        if ratio is None:
            rows.append((key, spread(engine["values"]), spread(peer["values"]), "-", "-", "0", "-", "no round",
                         "no round timed both sides"))
            continue
        shown_interval = "%.2f..%.2f" % interval if interval else "-"
        target = targets.get(key, "report")
        if target == "report":
            verdict = "report"
            shown = "report"
        else:
            verdict = "met" if ratio <= float(target) else "behind"
            shown = "<= " + target
        notes = []
        if not is_settled(ratios, settled, settled_width()):
            notes.append("not settled")
        if "gl_calls" in engine["counters"] and "gl_calls" in peer["counters"]:
            notes.append("GL calls/frame %d vs %d" % (engine["counters"]["gl_calls"], peer["counters"]["gl_calls"]))
        if engine["label"]:
            notes.append(engine["label"])
        rows.append((key, spread(engine["values"]), spread(peer["values"]), "%.2f" % ratio, shown_interval, rounds,
                     shown, verdict, "; ".join(notes)))

    header = ("path", "engine median [min..max]", "peer median [min..max]", "ratio", "ratio 95%", "rounds", "target",
              "result", "")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    for r in [header] + rows:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "order":
        for run in order(int(sys.argv[2]), sys.argv[3:]):
            print(run)
    elif len(sys.argv) >= 5 and sys.argv[1] == "unsettled":
        unsettled(sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5:])
    elif len(sys.argv) == 4 and sys.argv[1] == "table":
        table(sys.argv[2], float(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
