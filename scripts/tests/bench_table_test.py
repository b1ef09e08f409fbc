#!/usr/bin/env python3
"""The benchmark table's statistics on synthetic runs with known answers."""
import contextlib
import io
import json
import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The table's script sits one folder up, beside bench.sh, not in a package;
# importing it must leave no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, ".."))
import bench_table  # noqa: E402

# A machine whose speed wanders over the minutes of a run: a factor on
# every time of the round, up to 1.8 apart, in no order.
DRIFT = [1.00, 1.31, 1.07, 1.62, 1.18, 1.80, 1.02, 1.45, 1.25, 1.71, 1.10, 1.55]
# Per-round noise of one side alone, up to 12% either way.
NOISE = [1.00, 1.12, 0.90, 1.08, 0.88, 1.11, 0.93, 1.05, 0.89, 1.10, 0.95, 1.09]


def write_round(out, program, index, round_number, name, ns):
    """One result file as bench.sh names it and the benchmark library writes it."""
    path = os.path.join(out, "%s@%03d@%02d.json" % (program, index, round_number))
    with open(path, "w") as f:
        json.dump({"benchmarks": [{"run_name": name, "run_type": "iteration", "time_unit": "ns",
                                   "cpu_time": ns, "real_time": ns * 1.5}]}, f)


def write_error(out, program, index, round_number, name, message):
    """One result file of a run the benchmark reported as an error."""
    path = os.path.join(out, "%s@%03d@%02d.json" % (program, index, round_number))
    with open(path, "w") as f:
        json.dump({"benchmarks": [{"run_name": name, "run_type": "iteration", "time_unit": "ns",
                                   "error_occurred": True, "error_message": message, "iterations": 0,
                                   "cpu_time": 0.0, "real_time": 0.0}]}, f)


def write_pair(out, program, index, name, engine, peer):
    """A pair at list places index and index + 1, one result a round."""
    for r, (e, p) in enumerate(zip(engine, peer), start=1):
        write_round(out, program, index, r, "BM_Engine_" + name, e)
        write_round(out, program, index + 1, r, "BM_Peer_" + name, p)


def run(*argv, env=None):
    """The script's output for a command line, as bench.sh reads it."""
    saved_argv, saved_env = sys.argv, dict(os.environ)
    sys.argv = ["bench_table.py"] + list(argv)
    os.environ.update(env or {})
    text = io.StringIO()
    try:
        with contextlib.redirect_stdout(text):
            bench_table.main()
    finally:
        sys.argv = saved_argv
        os.environ.clear()
        os.environ.update(saved_env)
    return text.getvalue()


class MedianInterval(unittest.TestCase):
    def test_table(self):
        # (samples, interval): the j-th smallest and j-th largest with j the
        # largest rank whose binomial tail stays within 2.5%.
        cases = [
            (list(range(1, 6)), None),  # five samples give no 95% interval
            ([6, 1, 5, 2, 4, 3], (1, 6)),  # j = 1 from six samples
            (list(range(1, 11)), (2, 9)),  # j = 2 from ten
            (list(range(1, 21)), (6, 15)),  # j = 6 from twenty
        ]
        for values, interval in cases:
            with self.subTest(n=len(values)):
                self.assertEqual(bench_table.median_interval(values), interval)


class RoundRatios(unittest.TestCase):
    def entry(self, rounds):
        return {"values": list(rounds.values()), "rounds": rounds}

    def test_divides_the_times_of_the_same_round(self):
        engine = self.entry({1: 30.0, 2: 60.0, 3: 12.0})
        peer = self.entry({1: 10.0, 2: 40.0, 3: 12.0})
        self.assertEqual(bench_table.round_ratios(engine, peer), [3.0, 1.5, 1.0])

    def test_skips_rounds_that_timed_one_side(self):
        engine = self.entry({1: 30.0, 3: 12.0, 4: 8.0})
        peer = self.entry({1: 10.0, 2: 40.0, 3: 6.0})
        self.assertEqual(bench_table.round_ratios(engine, peer), [3.0, 2.0])

    def test_drift_common_to_both_sides_settles(self):
        engine = self.entry({r: 120.0 * d for r, d in enumerate(DRIFT, 1)})
        peer = self.entry({r: 100.0 * d for r, d in enumerate(DRIFT, 1)})
        ratios = bench_table.round_ratios(engine, peer)
        self.assertTrue(bench_table.is_settled(ratios, 0.03))
        self.assertAlmostEqual(bench_table.ratio_summary(ratios)[0], 1.2)
        # Each side's own series is nowhere near settled: the old test of
        # both medians would have run such a pair to the cap.
        self.assertFalse(bench_table.is_settled(engine["values"], 0.03))

    def test_noise_of_one_side_does_not_settle(self):
        engine = self.entry({r: 120.0 * d * n for r, (d, n) in enumerate(zip(DRIFT, NOISE), 1)})
        peer = self.entry({r: 100.0 * d for r, d in enumerate(DRIFT, 1)})
        self.assertFalse(bench_table.is_settled(bench_table.round_ratios(engine, peer), 0.03))


class Order(unittest.TestCase):
    def test_puts_a_pair_back_to_back_and_swaps_it_by_round(self):
        listed = ["BM_Engine_A", "BM_Engine_B", "BM_Other", "BM_Peer_B", "BM_Peer_A", "BM_Engine_Lone"]
        self.assertEqual(bench_table.order(1, listed),
                         ["BM_Engine_A", "BM_Peer_A", "BM_Engine_B", "BM_Peer_B", "BM_Other", "BM_Engine_Lone"])
        self.assertEqual(bench_table.order(2, listed),
                         ["BM_Peer_A", "BM_Engine_A", "BM_Peer_B", "BM_Engine_B", "BM_Other", "BM_Engine_Lone"])

    def test_command_prints_one_a_line(self):
        self.assertEqual(run("order", "4", "BM_Peer_X", "BM_Engine_X").split(), ["BM_Peer_X", "BM_Engine_X"])


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.out = self.dir.name
        write_pair(self.out, "p_bench", 1, "Steady", [120.0 * d for d in DRIFT], [100.0 * d for d in DRIFT])
        write_pair(self.out, "p_bench", 3, "Noisy", [120.0 * d * n for d, n in zip(DRIFT, NOISE)],
                   [100.0 * d for d in DRIFT])

    def tearDown(self):
        self.dir.cleanup()

    def test_unsettled_names_both_sides_of_the_noisy_pair_only(self):
        listed = ["BM_Engine_Steady", "BM_Peer_Steady", "BM_Engine_Noisy", "BM_Peer_Noisy", "BM_Engine_Lone"]
        self.assertEqual(run("unsettled", self.out, "p_bench", "0.03", *listed).split(),
                         ["BM_Engine_Noisy", "BM_Peer_Noisy"])

    def test_unsettled_needs_six_rounds(self):
        with tempfile.TemporaryDirectory() as out:
            write_pair(out, "p_bench", 1, "Steady", [120.0] * 5, [100.0] * 5)
            self.assertEqual(run("unsettled", out, "p_bench", "0.03", "BM_Engine_Steady", "BM_Peer_Steady").split(),
                             ["BM_Engine_Steady", "BM_Peer_Steady"])

    def test_unsettled_stops_a_pair_without_target_at_the_report_rounds(self):
        # The noisy pair has twelve rounds, unsettled. (REPORT_ROUNDS, its
        # target, whether it runs again.)
        listed = ["BM_Engine_Noisy", "BM_Peer_Noisy"]
        cases = [
            (None, None, True),  # no cap asked for
            ("12", None, False),  # no target: at the cap
            ("12", "p_bench:Noisy report", False),  # "report" is no target
            ("13", None, True),  # below the cap
            ("12", "p_bench:Noisy 1.3", True),  # a target runs to the settling or BENCH_MAX_ROUNDS
            ("12", "q_bench:Noisy 1.3", False),  # another program's target is not its own
        ]
        for cap, targets, again in cases:
            with self.subTest(cap=cap, targets=targets):
                env = {}
                if cap is not None:
                    env["REPORT_ROUNDS"] = cap
                if targets is not None:
                    env["TARGETS"] = targets
                self.assertEqual(run("unsettled", self.out, "p_bench", "0.03", *listed, env=env).split(),
                                 listed if again else [])

    def test_unsettled_judges_both_sides_by_the_same_ratios(self):
        # Per-round engine over peer whose 95% interval reaches 3.05% above
        # the median (not settled), while the interval of the peer over
        # engine ratios lies 2.96% below and 1.61% above theirs (settled):
        # both sides of the pair must run again, or neither.
        ratios = [0.871, 0.895, 0.881, 0.852, 0.952, 0.885, 0.912, 0.875, 0.912]
        self.assertFalse(bench_table.is_settled(ratios, 0.03))
        self.assertTrue(bench_table.is_settled([1 / r for r in ratios], 0.03))
        with tempfile.TemporaryDirectory() as out:
            write_pair(out, "p_bench", 1, "Edge", [100.0 * r for r in ratios], [100.0] * len(ratios))
            for listed in (["BM_Engine_Edge", "BM_Peer_Edge"], ["BM_Peer_Edge", "BM_Engine_Edge"]):
                with self.subTest(listed=listed):
                    self.assertEqual(sorted(run("unsettled", out, "p_bench", "0.03", *listed).split()),
                                     ["BM_Engine_Edge", "BM_Peer_Edge"])

    def test_unsettled_stops_a_pair_with_a_target_at_its_own_cap_or_max_rounds(self):
        # The noisy pair has twelve rounds, unsettled. (MAX_ROUNDS, its
        # TARGETS line, whether it runs again.)
        listed = ["BM_Engine_Noisy", "BM_Peer_Noisy"]
        cases = [
            ("12", "p_bench:Noisy 1.3", False),  # at BENCH_MAX_ROUNDS
            ("13", "p_bench:Noisy 1.3", True),  # below it
            ("12", "p_bench:Noisy 1.3 13", True),  # its own cap, above BENCH_MAX_ROUNDS
            ("12", "p_bench:Noisy 1.3 12", False),  # at its own cap
            ("20", "p_bench:Noisy 1.3 12", False),  # its own cap, below BENCH_MAX_ROUNDS
            ("12", "q_bench:Noisy 1.3 40", False),  # another program's cap is not its own
        ]
        for max_rounds, targets, again in cases:
            with self.subTest(max_rounds=max_rounds, targets=targets):
                env = {"MAX_ROUNDS": max_rounds, "TARGETS": targets, "REPORT_ROUNDS": "6"}
                self.assertEqual(run("unsettled", self.out, "p_bench", "0.03", *listed, env=env).split(),
                                 listed if again else [])

    def test_a_stated_cap_leaves_the_target_as_it_is(self):
        self.assertEqual(bench_table.targets_of("p_bench:Noisy 1.3 40\np_bench:Steady report\n"),
                         {"p_bench:Noisy": "1.3", "p_bench:Steady": "report"})
        self.assertEqual(self.rows("p_bench:Noisy 1.1 40\n")["p_bench:Noisy"][5:7], ["<= 1.1", "behind"])

    def test_a_large_ratio_settles_by_the_width_as_well_as_the_fraction(self):
        # Twelve ratios about 1.8 whose median's interval is 1.773..1.827:
        # within 3% of it (0.054) but 0.027 wide on each side.
        spread = [1.0, 1.02, 0.98, 1.01, 0.99, 1.025, 0.975, 1.005, 0.995, 1.015, 0.985, 1.0]
        ratios = [1.8 * f for f in spread]
        self.assertTrue(bench_table.is_settled(ratios, 0.03))
        self.assertFalse(bench_table.is_settled(ratios, 0.03, 0.025))
        self.assertTrue(bench_table.is_settled(ratios, 0.03, 0.03))
        # At a ratio of 0.5 the fraction is the stricter bound: an interval
        # 0.0225 either way is within the width, not within 3% (0.015).
        small = [0.5 * (1 + 3 * (f - 1)) for f in spread]
        self.assertFalse(bench_table.is_settled(small, 0.03, 0.025))
        self.assertTrue(bench_table.is_settled(small, 0.05, 0.025))
        with tempfile.TemporaryDirectory() as out:
            write_pair(out, "p_bench", 1, "Wide", [100.0 * r for r in ratios], [100.0] * len(ratios))
            listed = ["BM_Engine_Wide", "BM_Peer_Wide"]
            for width, again in ((None, False), ("0.025", True), ("0.03", False)):
                with self.subTest(width=width):
                    env = {"SETTLED_WIDTH": width} if width else {}
                    self.assertEqual(run("unsettled", out, "p_bench", "0.03", *listed, env=env).split(),
                                     listed if again else [])
                    env["TARGETS"] = "p_bench:Wide 2.0"
                    row = re.split(r"\s{2,}", run("table", out, "0.03", env=env).splitlines()[1].strip())
                    self.assertEqual(row[4:8], ["1.77..1.83", "12", "<= 2.0", "met"])
                    self.assertEqual(row[8:], ["not settled"] if again else [])

    def rows(self, targets):
        """{path: [cells]} of the table; cells are apart by two spaces or more."""
        lines = run("table", self.out, "0.03", env={"TARGETS": targets}).splitlines()
        rows = [re.split(r"\s{2,}", line.strip()) for line in lines]
        self.assertEqual(rows[0][:8], ["path", "engine median [min..max]", "peer median [min..max]", "ratio",
                                       "ratio 95%", "rounds", "target", "result"])
        return {row[0]: row[1:] for row in rows[1:]}

    def test_table_gives_the_per_round_ratio_its_interval_and_verdict(self):
        rows = self.rows("p_bench:Steady 1.25\np_bench:Noisy 1.1\n")
        # Each side's own median with its least and largest sample; the
        # median of the per-round ratios, its interval, the rounds.
        self.assertEqual(rows["p_bench:Steady"], [
            "153.60 ns [120.00 ns..216.00 ns]", "128.00 ns [100.00 ns..180.00 ns]", "1.20", "1.20..1.20", "12",
            "<= 1.25", "met"
        ])
        # Per-round ratios 1.2 times the noise: median 1.2 * 1.025, from the
        # third smallest to the third largest of twelve.
        self.assertEqual(rows["p_bench:Noisy"][2:], ["1.23", "1.08..1.32", "12", "<= 1.1", "behind", "not settled"])

    def test_pair_without_target_is_reported(self):
        self.assertEqual(self.rows("")["p_bench:Steady"][5:], ["report", "report"])

    def write_dropped(self, engine_fails, peer_fails):
        """A pair at list places 5 and 6 whose failing sides report an error
        in each of six rounds, the others a time."""
        for r in range(1, 7):
            for index, side, fails in ((5, "Engine", engine_fails), (6, "Peer", peer_fails)):
                name = "BM_%s_Lock/real_time/threads:4" % side
                if fails:
                    write_error(self.out, "p_bench", index, r, name, "fewer cores than threads")
                else:
                    write_round(self.out, "p_bench", index, r, name, 10.0)

    def test_a_pair_with_a_side_that_only_failed_is_listed_as_dropped(self):
        # (engine fails, peer fails, engine cell, peer cell); the side that
        # ran shows its wall time (1.5 times the processor time written).
        cases = [
            (True, True, "-", "-"),
            (True, False, "-", "15.00 ns [15.00 ns..15.00 ns]"),
            (False, True, "15.00 ns [15.00 ns..15.00 ns]", "-"),
        ]
        for engine_fails, peer_fails, engine_cell, peer_cell in cases:
            with self.subTest(engine_fails=engine_fails, peer_fails=peer_fails):
                self.tearDown()
                self.setUp()
                self.write_dropped(engine_fails, peer_fails)
                rows = self.rows("p_bench:Lock/real_time/threads:4 2.0\n")
                self.assertEqual(rows["p_bench:Lock/real_time/threads:4"],
                                 [engine_cell, peer_cell, "-", "-", "0", "-", "dropped", "fewer cores than threads"])
                # The other pairs are untouched by it.
                self.assertEqual(rows["p_bench:Steady"][2], "1.20")
                listed = ["BM_Engine_Steady", "BM_Peer_Steady", "BM_Engine_Lock/real_time/threads:4",
                          "BM_Peer_Lock/real_time/threads:4"]
                self.assertEqual(run("unsettled", self.out, "p_bench", "0.03", *listed).split(), [])

    def test_wall_time_for_the_benchmarks_that_time_wall_or_themselves(self):
        # Each run writes 1.5 times its processor time as its real time.
        cases = [
            ("Frame", "120.00 ns", "1.20"),
            ("Frame/real_time", "180.00 ns", "1.20"),
            ("Start/iterations:10/manual_time", "180.00 ns", "1.20"),
        ]
        for name, engine_cell, ratio in cases:
            with self.subTest(name=name):
                with tempfile.TemporaryDirectory() as out:
                    write_pair(out, "w_bench", 1, name, [120.0] * 6, [100.0] * 6)
                    lines = run("table", out, "0.03", env={"TARGETS": ""}).splitlines()
                    row = re.split(r"\s{2,}", lines[1].strip())
                    self.assertEqual(row[0], "w_bench:" + name)
                    self.assertEqual(row[1].split(" [")[0], engine_cell)
                    self.assertEqual(row[3], ratio)

    def test_a_failed_round_among_timed_ones_leaves_the_pair_in_the_table(self):
        # One failed run is not a dropped benchmark: the rounds that timed
        # both sides still give its ratio.
        write_error(self.out, "p_bench", 1, 13, "BM_Engine_Steady", "a passing failure")
        write_round(self.out, "p_bench", 2, 13, "BM_Peer_Steady", 100.0)
        self.assertEqual(self.rows("")["p_bench:Steady"][2:5], ["1.20", "1.20..1.20", "12"])


if __name__ == "__main__":
    unittest.main()
