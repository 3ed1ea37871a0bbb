#!/usr/bin/python3
"""The shared waits' view of a process: it ends the same way whenever the end is seen."""
import signal
import subprocess
import unittest
from unittest import mock

import program_home


class ProcessGoneTest(unittest.TestCase):
    def test_every_moment_of_the_end_reads_as_gone(self):
        child = subprocess.Popen(["sleep", "100"])
        self.addCleanup(child.kill)
        self.assertFalse(program_home.process_gone(child.pid), "a running process")
        # The /proc entry is opened while the process runs and read after it was reaped, as when
        # the end falls between the two calls: the read then fails with ESRCH.
        stat = open(f"/proc/{child.pid}/stat")
        self.addCleanup(stat.close)
        child.kill()
        child.wait()
        with mock.patch.object(program_home, "open", create=True, return_value=stat):
            self.assertTrue(program_home.process_gone(child.pid), "reaped between open and read")
        self.assertTrue(program_home.process_gone(child.pid), "no /proc entry left")

    def test_a_zombie_is_gone(self):
        child = subprocess.Popen(["true"])
        self.addCleanup(child.wait)
        self.assertTrue(program_home.wait_until(lambda: program_home.process_gone(child.pid), "the zombie"))

    def test_a_stopped_process_reads_as_stopped_and_not_gone(self):
        child = subprocess.Popen(["sleep", "100"])
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        child.send_signal(signal.SIGSTOP)
        self.assertEqual(program_home.wait_until(lambda: program_home.process_state(child.pid) == "T", "the stop"),
                         True)
        self.assertFalse(program_home.process_gone(child.pid))
        child.send_signal(signal.SIGCONT)
        self.assertTrue(program_home.wait_until(lambda: program_home.process_state(child.pid) in ("S", "R"),
                                                "the run again"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
