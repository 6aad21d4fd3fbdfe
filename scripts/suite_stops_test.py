# SPDX-License-Identifier: GPL-3.0-or-later
"""Tests of scripts/suite-stops: which test's run a noted stop of the machine
met, the times read from ctest's lines, and the two commands as the suite
calls them."""
import datetime
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing compiled lands in the source tree
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suite-stops")
_loader = importlib.machinery.SourceFileLoader("suite_stops", SCRIPT)
_spec = importlib.util.spec_from_loader("suite_stops", _loader)
suite_stops = importlib.util.module_from_spec(_spec)
_loader.exec_module(suite_stops)


def at(hms: str, day: int = 4) -> float:
    """Wall-clock seconds of a local time of day in May 2026."""
    clock = datetime.datetime.strptime(hms, "%H:%M:%S.%f").time()
    return datetime.datetime.combine(datetime.date(2026, 5, day), clock).timestamp()


class NotesDuringTest(unittest.TestCase):
    def test_a_stop_counts_when_what_it_covered_meets_the_run(self):
        # The run is 21:03:00 to 21:03:10; LAG is 0.25 s.
        start, end = at("21:03:00.000"), at("21:03:10.000")
        cases = [
            ("inside", "21:03:05.000 stood still for 35 ms", True),
            ("long before the start", "21:02:59.000 stood still for 35 ms", False),
            ("ended within the lag before the start", "21:02:59.900 stood still for 30 ms", True),
            ("ended just beyond the lag before the start", "21:02:59.700 stood still for 30 ms", False),
            ("straddling the start", "21:03:00.020 stood still for 100 ms", True),
            ("noted long after the start, covering it", "21:03:02.000 stood still for 2500 ms", True),
            ("straddling the end", "21:03:10.030 stood still for 50 ms", True),
            ("covering the whole run", "21:03:20.000 stood still for 30000 ms", True),
            ("begun within the lag after the end", "21:03:10.200 cpu3 lost 40 ms to the host", True),
            ("begun beyond the lag after the end", "21:03:11.000 cpu3 lost 40 ms to the host", False),
            ("a processor's stolen time inside", "21:03:04.123 cpu0 lost 120 ms to the host", True),
            ("not a note", "pause-watch: something else", False),
        ]
        for what, note, met in cases:
            with self.subTest(what):
                self.assertEqual(suite_stops.notes_during(start, end, [note]), [note] if met else [])

    def test_a_note_is_read_on_the_day_nearest_the_run(self):
        cases = [
            ("a run over midnight, a stop after midnight", "23:59:58.000", "00:00:04.000", "00:00:01.000 stood still for 40 ms", True),
            ("a run over midnight, a stop before midnight", "23:59:58.000", "00:00:04.000", "23:59:59.000 stood still for 40 ms", True),
            ("a run before midnight, noted after it, covering its end", "23:59:50.000", "23:59:59.900", "00:00:00.500 stood still for 1000 ms", True),
            ("a run after midnight, noted before it, within the lag", "00:00:00.050", "00:00:03.000", "23:59:59.900 stood still for 40 ms", True),
            ("a run after midnight, noted long before it", "00:00:01.000", "00:00:03.000", "23:59:59.000 stood still for 40 ms", False),
            ("a run before midnight, noted long after it", "23:59:50.000", "23:59:55.000", "00:00:01.000 stood still for 40 ms", False),
        ]
        for what, begins, ends, note, met in cases:
            with self.subTest(what):
                start = at(begins)
                end = at(ends, 5 if ends < begins else 4)
                self.assertEqual(suite_stops.notes_during(start, end, [note]), [note] if met else [])

    def test_only_the_notes_that_met_the_run_are_given(self):
        notes = ["21:02:00.000 stood still for 40 ms", "21:03:01.000 stood still for 40 ms",
                 "21:03:02.000 cpu1 lost 60 ms to the host", "21:04:00.000 stood still for 40 ms"]
        self.assertEqual(suite_stops.notes_during(at("21:03:00.000"), at("21:03:05.000"), notes), notes[1:3])


class StampsTest(unittest.TestCase):
    def test_each_test_runs_from_its_start_line_to_its_end_line(self):
        # (line, seconds at which it arrived); three tests at once, as with -j.
        lines = [
            ("Internal ctest changing into directory: /b", 0.0),
            ("Test project /b", 0.0),
            ("    Start  3: slow_test", 1.0),
            ("    Start 12: rig_test", 1.0),
            ("    Start  1: quick_test", 1.1),
            ("1/4 Test  #1: quick_test .......................   Passed    0.40 sec", 1.5),
            ("    Start  2: crash_test", 1.5),
            ("[ RUN      ] Start 7: a test's own output that looks like ctest's", 1.6),
            ("Start testing: May 04 21:03 CEST", 1.6),
            ("2/4 Test  #2: crash_test .......................***Exception: SegFault  0.25 sec", 1.8),
            ("3/4 Test #12: rig_test .........................***Failed    4.00 sec", 5.0),
            ("4/4 Test  #3: slow_test ........................***Timeout 180.00 sec", 181.0),
        ]
        stamps = suite_stops.Stamps()
        for text, now in lines:
            stamps.line(text, now)
        self.assertEqual(sorted(stamps.finish(200.0)), [
            ("crash_test", 1.5, 1.8),
            ("quick_test", 1.1, 1.5),
            ("rig_test", 1.0, 5.0),
            ("slow_test", 1.0, 181.0),
        ])

    def test_the_start_is_taken_back_by_the_duration_ctest_reports(self):
        cases = [
            ("its start line came late", 8.0, "Passed    5.00 sec", 5.0),
            ("its start line came in time", 4.0, "Passed    5.00 sec", 4.0),
            ("no duration in its end line", 8.0, "Not Run", 8.0),
        ]
        for what, seen, result, start in cases:
            with self.subTest(what):
                stamps = suite_stops.Stamps()
                stamps.line("    Start  4: a_test", seen)
                stamps.line(f"1/1 Test  #4: a_test ..........   {result}", 10.0)
                self.assertEqual(stamps.finish(20.0), [("a_test", start, 10.0)])

    def test_a_test_still_running_ends_when_the_output_does(self):
        stamps = suite_stops.Stamps()
        stamps.line("    Start  4: a_test", 3.0)
        self.assertEqual(stamps.finish(20.0), [("a_test", 3.0, 20.0)])


class CommandsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name: str) -> str:
        return os.path.join(self.dir.name, name)

    def run_script(self, *args, stdin=b""):
        return subprocess.run([sys.executable, SCRIPT, *args], input=stdin, capture_output=True, check=False)

    def test_stamp_passes_the_output_through_and_writes_each_test_times(self):
        output = (b"    Start  1: a_test\n"
                  b"1/1 Test  #1: a_test .....   ***Failed    0.00 sec\n"
                  b"output that is not text: \xff\xfe\n")
        done = self.run_script("stamp", self.path("times"), stdin=output)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, output)
        with open(self.path("times")) as times:
            name, start, end = times.read().split()
        self.assertEqual(name, "a_test")
        self.assertLessEqual(float(start), float(end))

    def test_during_names_the_parallel_tests_whose_run_met_a_stop(self):
        # Three tests at once: long_test 21:03:00-10, early_test 21:03:02-04,
        # late_test 21:03:05-09; the machine stood still at 21:03:03.
        with open(self.path("times"), "w") as times:
            for name, begins, ends in [("long_test", "21:03:00.000", "21:03:10.000"),
                                       ("early_test", "21:03:02.000", "21:03:04.000"),
                                       ("late_test", "21:03:05.000", "21:03:09.000")]:
                times.write(f"{name} {at(begins):.3f} {at(ends):.3f}\n")
        note = "21:03:03.000 stood still for 35 ms"
        with open(self.path("pauses"), "w") as pauses:
            pauses.write(f"21:02:00.000 stood still for 20 ms\n{note}\n")
        cases = [
            ("all three failed", ["long_test", "early_test", "late_test"], 0,
             f"long_test\t{note}\nearly_test\t{note}\n"),
            ("only the one the stop missed failed", ["late_test"], 1, ""),
            ("a test that did not run", ["other_test"], 1, ""),
        ]
        for what, tests, code, out in cases:
            with self.subTest(what):
                done = self.run_script("during", self.path("times"), self.path("pauses"), *tests)
                self.assertEqual((done.returncode, done.stdout.decode()), (code, out))

    def test_during_without_a_pauses_log_finds_no_stop(self):
        with open(self.path("times"), "w") as times:
            times.write(f"a_test {at('21:03:00.000'):.3f} {at('21:03:10.000'):.3f}\n")
        done = self.run_script("during", self.path("times"), self.path("none"), "a_test")
        self.assertEqual((done.returncode, done.stdout), (1, b""))


if __name__ == "__main__":
    unittest.main()
