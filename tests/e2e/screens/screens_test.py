#!/usr/bin/env python3
"""Every page of the real window in both themes, as a user walks them, kept as screenshots.

Run by CTest inside `xvfb-run -a dbus-run-session`:
    screens_test.py <vorna binary> <artefact folder> <scene.json>
The program starts on a stored state (scene.json, which the Chromium suite shows too, so the
two sets of pictures lie side by side under the same names), the pages are reached through the
sidebar and the theme is switched on the settings page. Each page must show its heading and
its stored data, the theme's own colours in the main area and the sidebar, and no error toast.
"""
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
from outside_guard import OutsideGuard  # noqa: E402
from program_home import ProgramHome, open_window, wait_until  # noqa: E402
from webdriver import png_pixels  # noqa: E402

BINARY = ARTEFACTS = SCENE = None

# Keeps every error toast's text, also of toasts gone before anyone looked.
WATCH_ERRORS = """
  const done = arguments[0];
  window.__screenErrors = [];
  const seen = new WeakSet();
  const collect = () => document.querySelectorAll(".toast-error span").forEach((span) => {
    if (!seen.has(span)) { seen.add(span); window.__screenErrors.push(span.textContent); }
  });
  new MutationObserver(collect).observe(document.body, {subtree: true, childList: true, characterData: true});
  collect();
  done(true);
"""

# Waits until the page is drawn with its data and still, then names a point of bare main area
# and of bare sidebar (the element under the point is the container itself), and what counts.
PAGE_SHOWN = """
  const [page, done] = arguments;
  const shown = () => {
    const root = document.querySelector(page.root);
    if (!root) return false;
    if (page.heading !== null && root.querySelector("h2")?.textContent !== page.heading) return false;
    const text = root.innerText;
    return page.shows.every((part) => text.includes(part))
      && document.getAnimations().every((animation) => animation.playState !== "running"
                                                      || animation.effect?.getTiming().iterations === Infinity);
  };
  // Bare: the box itself or a container of it that draws nothing of its own there.
  const plain = (element) => {
    const style = getComputedStyle(element);
    return style.backgroundColor === "rgba(0, 0, 0, 0)" && style.backgroundImage === "none"
      && ["Top", "Right", "Bottom", "Left"].every((side) => style[`border${side}Width`] === "0px")
      && [...element.childNodes].every((node) => node.nodeType !== Node.TEXT_NODE || !node.textContent.trim());
  };
  const bare = (selector) => {
    const box = document.querySelector(selector);
    const rect = box.getBoundingClientRect();
    for (let y = Math.floor(rect.bottom) - 3; y > rect.top; y -= 7)
      for (const x of [Math.floor(rect.right) - 3, Math.floor(rect.left) + 3]) {
        const hit = document.elementFromPoint(x, y);
        if (hit === box || (box.contains(hit) && plain(hit) && hit.closest("svg") === null)) return [x, y];
      }
    return null;
  };
  // Inside a control's border, clear of its text and arrow.
  const inside = (selector) => {
    const rect = document.querySelector(selector).getBoundingClientRect();
    return [Math.floor(rect.left) + 3, Math.floor(rect.top + rect.height / 2)];
  };
  const report = () => done({
    main: bare(".main-content"), sidebar: bare(".sidebar"), controls: page.controls.map(inside),
    ratio: window.devicePixelRatio, errors: window.__screenErrors,
    active: document.querySelector(".sidebar-nav .nav-item.active")?.innerText.trim(),
  });
  const settle = () => document.fonts.ready.then(() =>
    requestAnimationFrame(() => requestAnimationFrame(report)));
  // A page that never shows its data ends the wait with what it shows instead.
  const limit = performance.now() + 60000;
  const poll = () => {
    if (shown()) return settle();
    if (performance.now() > limit) return done({missing: document.querySelector(page.root)?.innerText ?? "no " + page.root});
    requestAnimationFrame(poll);
  };
  poll();
"""

# The hosts that the interface's script names in https addresses.
BUILT_IN_HOSTS = """
  const done = arguments[0];
  fetch(document.querySelector("script[type=module]").getAttribute("src")).then((reply) => reply.text())
    .then((script) => done([...new Set([...script.matchAll(/https:\\/\\/([a-z0-9.-]+)/gi)].map((match) => match[1]))]));
"""


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


class ScreensTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCENE) as text:
            cls.scene = json.load(text)
        cls.home = ProgramHome(prefix="vorna-screens-")
        cls.home.write_state(cls.scene["state"])
        cls.guard = OutsideGuard()
        cls.guard.route(cls.home)
        # Dates in the history table are shown in the local zone; the Chromium suite uses UTC too.
        cls.home.env["TZ"] = "UTC"
        # The C locale of services and containers, which names no language.
        for name in [key for key in cls.home.env if key.startswith("LC_") or key == "LANGUAGE"]:
            del cls.home.env[name]
        cls.home.env["LANG"] = "C.UTF-8"
        cls.home.apply()
        os.makedirs(ARTEFACTS, exist_ok=True)
        cls.driver = None
        try:
            cls.driver = open_window(BINARY)
            cls.driver.run(WATCH_ERRORS)
        except Exception:
            if cls.driver is not None:
                cls.driver.close()
            cls.guard.close()
            cls.home.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        cls.guard.close()
        cls.home.cleanup()

    def click_nav(self, label):
        for item in self.driver.find_all(".sidebar-nav .nav-item"):
            if self.driver.text(item) == label:
                self.driver.click(item)
                return
        self.fail(f"no sidebar entry {label!r}")

    def switch_theme(self, theme):
        self.click_nav("Settings")
        wait_until(lambda: self.driver.find_all(".theme-card"), "the theme cards")
        for card in self.driver.find_all(".theme-card"):
            if self.driver.text(card) == theme["label"]:
                self.driver.click(card)
                break
        else:
            self.fail(f"no theme card {theme['label']!r}")
        root_variable = """
          arguments[0](getComputedStyle(document.documentElement).getPropertyValue("--bg-primary").trim());
        """
        wait_until(lambda: self.driver.run(root_variable) == theme["background"], f"the {theme['name']} theme")

    def shoot(self, page, theme):
        """Shows the page through the sidebar, keeps its picture and checks what it shows."""
        self.click_nav(page["nav"])
        seen = self.driver.run(PAGE_SHOWN, page)
        self.assertNotIn("missing", seen, f"the {page['id']} page shows")
        png = self.driver.screenshot()
        with open(os.path.join(ARTEFACTS, f"{page['id']}-{theme['name']}.png"), "wb") as out:
            out.write(png)
        self.assertEqual(seen["active"], page["nav"])
        self.assertEqual(seen["errors"], [])
        width, height, rows = png_pixels(png)
        self.assertEqual((width, height), (960, 640))
        for area, colour in (("main", theme["background"]), ("sidebar", theme["sidebar"])):
            self.assertIsNotNone(seen[area], f"no bare point of the {area} area")
            x, y = (round(value * seen["ratio"]) for value in seen[area])
            self.assertEqual(rows[y][x], hex_colour(colour), f"{area} colour at {x},{y}")
        # A control the engine draws in the desktop's own look would show its colours here.
        for selector, point in zip(page["controls"], seen["controls"]):
            x, y = (round(value * seen["ratio"]) for value in point)
            self.assertEqual(rows[y][x], hex_colour(theme["control"]), f"{selector} colour at {x},{y}")

    def shoot_dialog(self, page, theme):
        """Opens the page's dialog as a user does, keeps its picture and closes it again."""
        self.driver.click(self.driver.find(page["dialog"]["open"]))
        blur = self.driver.run("""
          const done = arguments[0];
          const wait = () => {
            const overlay = document.querySelector(".modal-overlay");
            if (!overlay || !document.querySelector(".modal-content")) return requestAnimationFrame(wait);
            const style = getComputedStyle(overlay);
            requestAnimationFrame(() => requestAnimationFrame(() => done(style.backdropFilter || style.webkitBackdropFilter)));
          };
          wait();
        """)
        with open(os.path.join(ARTEFACTS, f"{page['id']}-dialog-{theme['name']}.png"), "wb") as out:
            out.write(self.driver.screenshot())
        self.assertEqual(blur, "blur(4px)")
        self.driver.click(self.driver.find(page["dialog"]["close"]))
        wait_until(lambda: not self.driver.find_all(".modal-overlay"), "the dialog to close")

    def test_a_c_locale_gives_the_page_english_and_its_sorting(self):
        result = self.driver.run("""
          const done = arguments[0];
          const names = () => [...document.querySelectorAll(".server-card .server-name")].map((name) => name.textContent);
          const wait = () => (names().length > 0 ? done({language: navigator.language, names: names()}) : requestAnimationFrame(wait));
          wait();
        """)
        self.assertEqual(result["language"], "en-US")
        # Sorted by name as the English collation does, the same order as in Chromium.
        self.assertEqual(result["names"], ["[NL] Amsterdam", "\U0001F1E9\U0001F1EA Frankfurt", "Helsinki", "JP Tokyo"])

    def test_every_page_in_both_themes(self):
        for index, theme in enumerate(self.scene["themes"]):
            if index > 0:
                self.switch_theme(theme)
            for page in self.scene["pages"]:
                with self.subTest(page=page["id"], theme=theme["name"]):
                    self.shoot(page, theme)
                    if page["dialog"]:
                        self.shoot_dialog(page, theme)
        # The theme went through the settings page to the back end, as a user's choice does.
        last = self.scene["themes"][-1]["name"]
        wait_until(lambda: self.home.read_state()["settings"]["theme"] == last, "the saved theme")
        # Only the addresses the interface was built with (the flag images) were asked of the
        # outside, and the guard refused them.
        self.assertLessEqual(self.guard.seen(), set(self.driver.run(BUILT_IN_HOSTS)))


if __name__ == "__main__":
    BINARY, ARTEFACTS, SCENE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
