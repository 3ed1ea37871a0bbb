#!/usr/bin/python3
"""The program as a newcomer gets it: the README's `scripts/run` in a clean clone, and a
`cmake --install` of that build into a temporary prefix; each program connects through its
real window to the stand-in core.

Run by CTest inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
  newcomer_test.py <source tree> <fake core> <artefact folder>
The clone is made from the source tree's committed state. It borrows the tree's npm modules
(a link: the test reaches no registry) and builds into its own `build`, through ccache when the
machine has it: laid out as the source tree's build is, with paths counted from the tree, its
objects are those the tree's build left in the cache. The fake core is installed as `sing-box` in the data folder's bin/.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from fake_core_state import SERVER_NAME, fake_core_state  # noqa: E402
from fake_core_window import OUTCOME, TEXT, open_window_in, select_server  # noqa: E402
from program_home import ProgramHome, wait_until  # noqa: E402
from webdriver import free_port  # noqa: E402

SOURCE = FAKE_CORE = ARTEFACTS = None
BUILD_LIMIT = 1500


def build_environment(tree):
    env = dict(os.environ)
    if shutil.which("ccache"):
        env.setdefault("CMAKE_CXX_COMPILER_LAUNCHER", "ccache")
        env.setdefault("CMAKE_C_COMPILER_LAUNCHER", "ccache")
        # Paths below the clone count relative to it, as scripts/test counts the source tree's.
        env.update(CCACHE_BASEDIR=tree, CCACHE_NOHASHDIR="true")
    # The window of the first run must not open: without a display the program ends at once.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class Newcomer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vorna-newcomer-")
        cls.clone = os.path.join(cls.root, "clone")
        cls.build = os.path.join(cls.clone, "build")
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE, cls.clone], check=True)
        # The modules install-deps would fetch, with its stamp: `npm ci` is not run again.
        modules = os.path.join(SOURCE, "ui", "node_modules")
        if not os.path.isfile(os.path.join(modules, ".vorna-lock-stamp")):
            raise unittest.SkipTest("the source tree has no npm modules (run scripts/install-deps)")
        os.symlink(modules, os.path.join(cls.clone, "ui", "node_modules"))
        if os.path.isdir(os.path.join(SOURCE, ".tools")):
            os.symlink(os.path.join(SOURCE, ".tools"), os.path.join(cls.clone, ".tools"))
        cls.launcher = os.path.join(cls.root, "run-from-clone")
        with open(cls.launcher, "w") as out:
            out.write(f"#!/bin/sh\nVORNA_BUILD_DIR='{cls.build}' exec '{cls.clone}/scripts/run' \"$@\"\n")
        os.chmod(cls.launcher, 0o755)

        # The README's command, as a newcomer types it: it installs, builds and starts the
        # program, which ends at once here for want of a display.
        env = dict(build_environment(cls.clone), VORNA_BUILD_DIR=cls.build)
        first = subprocess.run([os.path.join(cls.clone, "scripts", "run")], cwd=cls.clone, env=env,
                               capture_output=True, text=True, timeout=BUILD_LIMIT)
        cls.first_run = first
        cls.prefix = os.path.join(cls.root, "prefix")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    def connect_and_disconnect(self, binary, name):
        home = ProgramHome("vorna-newcomer-home-")
        self.cleanups.append(home.cleanup)
        socks_port, http_port = free_port(), free_port()
        home.write_state(fake_core_state(socks_port, http_port, {"listen_port": socks_port}))
        home.install_core("sing-box", FAKE_CORE)
        driver = open_window_in(home, binary)
        self.cleanups.append(driver.close)
        select_server(driver, SERVER_NAME)
        driver.run("document.querySelector('.connect-btn').click(); arguments[0](true)")
        # Connected, or the error toast that says why not.
        outcome = wait_until(lambda: driver.run(OUTCOME), "the connect's answer")
        with open(os.path.join(ARTEFACTS, f"{name}-connected.png"), "wb") as out:
            out.write(driver.screenshot())
        self.assertEqual(outcome, "Connected")
        self.assertEqual(home.proxy_mode(), "'manual'")
        self.assertEqual(home.proxy_http(), ("127.0.0.1", http_port))
        driver.run("document.querySelector('.connect-btn.connected').click(); arguments[0](true)")
        wait_until(lambda: driver.run(TEXT, ".status-label") == "Disconnected", "the status panel disconnected")
        self.assertEqual(home.proxy_mode(), "'none'")

    def test_1_scripts_run_in_a_clean_clone_builds_a_program_that_connects(self):
        first = self.first_run
        program = os.path.join(self.build, "src", "vorna")
        self.assertTrue(os.path.isfile(program), first.stdout[-4000:] + first.stderr[-4000:])
        # Built beside the program by the same command: without it no connect can succeed.
        self.assertTrue(os.path.isfile(os.path.join(self.build, "src", "vorna-core-supervisor")))
        self.assertIn("cannot open display", first.stderr)
        self.assertEqual(first.returncode, 101, first.stderr[-4000:])
        # Started again through the same command, now in the window.
        self.connect_and_disconnect(self.launcher, "clone")

    def test_2_an_installed_program_connects(self):
        if not os.path.isfile(os.path.join(self.build, "src", "vorna")):
            self.skipTest("the clone's build failed (the first test says why)")
        installed = subprocess.run(["cmake", "--install", self.build, "--prefix", self.prefix],
                                   capture_output=True, text=True, timeout=300)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        for path in ("bin/vorna", "bin/vorna-core-supervisor", "share/applications/vorna.desktop",
                     "share/icons/hicolor/256x256/apps/vorna.png"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path)
        self.connect_and_disconnect(os.path.join(self.prefix, "bin", "vorna"), "installed")


if __name__ == "__main__":
    SOURCE, FAKE_CORE, ARTEFACTS = sys.argv[1:4]
    os.makedirs(ARTEFACTS, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=2)
