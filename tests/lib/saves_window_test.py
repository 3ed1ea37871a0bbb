#!/usr/bin/env python3
"""The state's saves as the user meets them, in the real window under Xvfb.

Run by CTest inside `xvfb-run -a dbus-run-session`:
  saves_window_test.py <vorna binary> <artefact folder> <state.json to start with> <test name>
FullDisk: the data folder is a small tmpfs of the test's own mount namespace (root only: the
test exits 77, "skipped", where it cannot mount one). A save on the full disk keeps the old file
whole and tells the user in a lasting toast, while the command still answers; once space returns
the next save writes the change and the toast goes.
LeftTemporaries: what killed saves of an earlier run left in the data folder goes at the start;
nothing else does.
"""
import ctypes
import errno
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_home import WAIT_FOR, WAIT_FOR_NONE, ProgramHome, open_window  # noqa: E402

BINARY = ARTEFACTS = STATE = None
SKIPPED = 77
CLONE_NEWNS = 0x00020000


# Calls a command through the bridge; ends with its answer, or the text of its rejection.
INVOKE = """
  const [command, args, done] = arguments;
  window.__VORNA_BRIDGE__.invoke(command, args).then((value) => done({ok: value}), (e) => done({error: String(e)}));
"""


def quiet_state():
    """The fixture's state with nothing that would start a connection or a download."""
    with open(STATE) as text:
        state = json.load(text)
    state.update(servers=[], subscriptions=[], sessions=[], active_server_id=None, onboarding_completed=True,
                 selected_core="xray")
    state["settings"].update(language="en", auto_connect=False, socks_port=10808, http_port=10809)
    return state


def private_mount_namespace():
    """This process and its children get a mount namespace of their own: the tmpfs goes with them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return f"unshare(CLONE_NEWNS): {os.strerror(ctypes.get_errno())}"
    made = subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True, text=True)
    return None if made.returncode == 0 else f"mount --make-rprivate: {made.stderr.strip()}"


def fill(folder):
    """Writes a filler file until the file system is full; gives its path."""
    path = os.path.join(folder, "filler")
    chunk = b"\0" * 65536
    with open(path, "wb", buffering=0) as out:
        try:
            while True:
                out.write(chunk)
        except OSError as full:
            if full.errno != errno.ENOSPC:
                raise
    # What is left in a partial block too.
    with open(path, "ab", buffering=0) as out:
        try:
            while True:
                out.write(b"\0")
        except OSError as full:
            if full.errno != errno.ENOSPC:
                raise
    return path


class Window(unittest.TestCase):
    home = driver = None

    @classmethod
    def open(cls):
        cls.home.apply()
        try:
            cls.driver = open_window(BINARY)
        except Exception:
            cls.home.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.close()
        if cls.home:
            cls.home.cleanup()

    def invoke(self, command, args=None):
        return self.driver.run(INVOKE, command, args or {})

    def data_names(self):
        return set(os.listdir(self.home.data))


class FullDisk(Window):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("mounting a tmpfs needs root")
        why = private_mount_namespace()
        if why:
            raise unittest.SkipTest(f"no mount namespace of our own: {why}")
        cls.home = ProgramHome(prefix="vorna-full-disk-")
        os.makedirs(cls.home.data, mode=0o700)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "vorna-test", cls.home.data],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            cls.home.cleanup()
            raise unittest.SkipTest(f"cannot mount a tmpfs: {mounted.stderr.strip()}")
        cls.home.write_state(quiet_state())
        cls.open()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        # The namespace goes with the process; this only tidies up should the folder outlive it.
        subprocess.run(["umount", "-l", cls.home.data], capture_output=True)

    def state_bytes(self):
        with open(os.path.join(self.home.data, "state.json"), "rb") as text:
            return text.read()

    def test_a_full_disk_is_told_the_old_file_kept_and_a_later_save_clears_it(self):
        self.assertEqual(self.invoke("get_subscriptions"), {"ok": []})
        before = self.state_bytes()
        names = self.data_names()
        filler = fill(self.home.data)

        # The command answers as ever; the change lives on in the program.
        self.assertEqual(self.invoke("set_core_type", {"core": "singbox"}), {"ok": "SingBox"})
        toast = self.driver.run(WAIT_FOR, ".toast-error span")
        self.assertTrue(toast.startswith("Changes could not be saved: "), toast)
        self.assertIn("No space left on device", toast)
        self.assertEqual(self.state_bytes(), before, "a failed save must leave the old file whole")
        self.assertEqual(self.data_names(), names | {"filler"}, "a failed save must leave no temporary file")
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(os.path.join(ARTEFACTS, "save-failed.png"), "wb") as out:
            out.write(self.driver.screenshot())
        # More failures: still the one toast.
        self.assertEqual(self.invoke("complete_onboarding"), {"ok": None})
        self.assertEqual(self.driver.run("arguments[0](document.querySelectorAll('.toast-error').length)"), 1)

        os.remove(filler)
        self.assertEqual(self.invoke("complete_onboarding"), {"ok": None})
        self.driver.run(WAIT_FOR_NONE, ".toast-error")
        saved = json.loads(self.state_bytes())
        self.assertEqual(saved["selected_core"], "singbox", "the next good save writes the change the failed one lost")
        self.assertTrue(saved["onboarding_completed"])


class LeftTemporaries(Window):
    OURS = ("state.json.tmp-abcdefghij12", "proxy_before.json.tmp-0123456789ab",
            "running_config.json.tmp-zyxwvutsrq98", "core-4242-4243.run.tmp-a1b2c3d4e5f6")
    OTHERS = ("notes.txt.tmp-abcdefghij12", "state.json.tmp-short", "state.json.tmp-ABCDEFGHIJ12",
              "state.json.bad-1700000000")

    @classmethod
    def setUpClass(cls):
        cls.home = ProgramHome(prefix="vorna-left-temporaries-")
        cls.home.write_state(quiet_state())
        for name in cls.OURS + cls.OTHERS:
            with open(os.path.join(cls.home.data, name), "w") as out:
                out.write("half a save")
        # Another folder beside ours, and a link of our form to a file of the user's.
        cls.beside = os.path.join(cls.home.root, "config", "other")
        os.makedirs(cls.beside)
        with open(os.path.join(cls.beside, "state.json.tmp-abcdefghij12"), "w") as out:
            out.write("someone else's")
        cls.target = os.path.join(cls.home.root, "notes")
        with open(cls.target, "w") as out:
            out.write("the user's own")
        os.symlink(cls.target, os.path.join(cls.home.data, "state.json.tmp-link00000000"))
        cls.open()

    def test_the_start_removes_our_temporaries_and_nothing_else(self):
        # A command answered: the start-up's set-up, which removes them, has run.
        self.assertEqual(self.invoke("get_subscriptions"), {"ok": []})
        names = self.data_names()
        for name in self.OURS:
            self.assertNotIn(name, names)
        for name in self.OTHERS + ("state.json", "state.json.tmp-link00000000"):
            self.assertIn(name, names)
        self.assertEqual(os.listdir(self.beside), ["state.json.tmp-abcdefghij12"])
        with open(self.target) as text:
            self.assertEqual(text.read(), "the user's own")


if __name__ == "__main__":
    BINARY, ARTEFACTS, STATE, NAME = sys.argv[1:5]
    result = unittest.main(argv=[sys.argv[0], NAME], verbosity=2, exit=False).result
    if result.skipped and not result.failures and not result.errors:
        print(f"skipped: {result.skipped[0][1]}")
        sys.exit(SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)
