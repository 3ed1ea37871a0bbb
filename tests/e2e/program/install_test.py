#!/usr/bin/python3
"""The installed program opens vorna:// links: `cmake --install` of this build into a temporary
prefix that is not on the search path (with a blank in its name), then a link handed to
`gio open`, as a browser hands it to the desktop, reaches the installed program's window.

Run by CTest inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
  install_test.py <build folder> <artefact folder>
The window is the installed program's own, opened through WebDriver; GIO finds the desktop
entry in the prefix's share folder (XDG_DATA_DIRS) and starts the program its Exec line
names, which hands the link over to that window.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from fake_core_state import fake_core_state  # noqa: E402
from fake_core_window import open_window_in  # noqa: E402
from program_home import LIMIT, WAIT_FOR, ProgramHome  # noqa: E402
from webdriver import free_port  # noqa: E402

BUILD = ARTEFACTS = None
# Never fetched: the window only asks about the link.
OFFERED = "https://198.51.100.7/sub/list"


class InstalledLinks(unittest.TestCase):
    def setUp(self):
        self.cleanups = []
        self.root = tempfile.mkdtemp(prefix="vorna-install-")
        self.cleanups.append(lambda: shutil.rmtree(self.root, ignore_errors=True))
        self.prefix = os.path.join(self.root, "installed prefix")

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    def test_a_link_given_to_gio_reaches_the_installed_program(self):
        installed = subprocess.run(["cmake", "--install", BUILD, "--prefix", self.prefix],
                                   capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        program = os.path.join(self.prefix, "bin", "vorna")

        home = ProgramHome("vorna-install-home-")
        self.cleanups.append(home.cleanup)
        home.write_state(fake_core_state(free_port(), free_port(), {}))
        search_path = os.environ["PATH"].split(os.pathsep)
        self.assertNotIn(os.path.dirname(program), search_path)
        home.env.update(XDG_DATA_DIRS=os.path.join(self.prefix, "share") + os.pathsep + "/usr/share")
        # The README's step: the entry made the scheme's default handler.
        handler = subprocess.run(["gio", "mime", "x-scheme-handler/vorna", "vorna.desktop"], env=home.env,
                                 capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(handler.returncode, 0, handler.stderr)
        driver = open_window_in(home, program)
        self.cleanups.append(driver.close)

        link = "vorna://import/" + urllib.parse.quote(OFFERED, safe="")
        opened = subprocess.run(["gio", "open", link], env=home.env, capture_output=True, text=True, timeout=LIMIT)
        self.assertEqual(opened.returncode, 0, opened.stderr)
        self.assertEqual(driver.run(WAIT_FOR, ".deep-link-host"), "198.51.100.7")
        os.makedirs(ARTEFACTS, exist_ok=True)
        with open(os.path.join(ARTEFACTS, "installed-link.png"), "wb") as out:
            out.write(driver.screenshot())
        # The entry names the program by its full path, quoted for the blank.
        with open(os.path.join(self.prefix, "share", "applications", "vorna.desktop")) as entry:
            self.assertIn(f'Exec="{program}" %u', entry.read().splitlines())


if __name__ == "__main__":
    BUILD, ARTEFACTS = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
