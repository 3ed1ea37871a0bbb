#!/usr/bin/env python3
"""The real window from the keyboard alone.

Run by CTest inside the loopback guard, `xvfb-run -a` and `dbus-run-session`:
    keyboard_test.py <vorna binary> <fake core> <artefact folder> <scene.json>
  - Every page, in both themes and both styles, walked with Tab: each control that takes the
    focus shows a mark its unfocused look lacks (on its own box, or for a switch or a choice
    whose input is hidden, on the visible box around it), is visible while focused, and no
    container that clips cuts the ring; the page's own kinds of controls are all reached.
  - A server selected and connected, and another removed, with keys only (the fake core
    stands in for sing-box).
  - The add dialog takes the focus when it opens, keeps it inside on Tab and Shift+Tab, and
    gives it back to the button that opened it on Escape and on its close button.
"""
import copy
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
from fake_core_state import SERVER_ID, SERVER_NAME, fake_core_state  # noqa: E402
from guarded_window import GuardedWindow  # noqa: E402
from program_home import wait_until  # noqa: E402
from webdriver import KEYS, WebDriverError, free_port  # noqa: E402

BINARY = FAKE_CORE = ARTEFACTS = SCENE = None
STEP_LIMIT = 200

# What each page must let the keyboard reach, beside the navigation entries: selectors of the
# focused elements.
REACHED = {
    "home": [".connect-btn", ".search-input", ".sort-select", ".server-list-actions .btn", ".tab-btn",
             ".server-card", ".server-delete"],
    "subscriptions": [".sub-header-actions .btn"],
    "routing": [".vpn-mode-card input", ".routing-domain-input", ".routing-action-select", ".routing-presets .btn",
                ".routing-rule-toggle input", ".routing-rule-delete"],
    "stats": [],
    "logs": [".logs-filter", ".logs-autoscroll input", ".logs-actions .btn"],
    "settings": [".theme-card", ".core-radio input", ".vpn-mode-card input", ".toggle input", "#port-socks_port"],
}

# Shared by the scripts below: the box that shows a control's focus, its look, and a wait for
# the page to stand still (transitions and entrance animations over).
PRELUDE = """
  const shown = (element) => {
    const rect = element.getBoundingClientRect();
    if (rect.width < 1 || rect.height < 1 || getComputedStyle(element).visibility !== "visible") return false;
    let opacity = 1;
    for (let e = element; e; e = e.parentElement) opacity *= parseFloat(getComputedStyle(e).opacity);
    return opacity >= 0.5;
  };
  // A switch or a choice hides its input; what the user sees of it is its label.
  const boxOf = (element) => {
    const hidden = element.matches("input[type=checkbox], input[type=radio]") && !shown(element);
    return hidden ? (element.closest("label") ?? element.parentElement) : element;
  };
  const PARTS = ["outlineStyle", "outlineWidth", "outlineColor", "outlineOffset", "boxShadow", "borderTopColor",
                 "borderLeftColor", "backgroundColor", "color", "opacity"];
  // An outline that is not drawn is no mark, whatever its width, colour or offset say.
  const drawn = (style) => PARTS.filter((p) => style.outlineStyle !== "none" || !p.startsWith("outline"));
  const lookOf = (box) => [box, ...box.querySelectorAll("*")].filter(shown)
    .map((e) => getComputedStyle(e)).map((style) => drawn(style).map((p) => style[p]).join(" ")).join(" / ");
  const still = () => new Promise((resolve) => {
    const poll = () => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity)
      ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(poll);
    poll();
  });
  const candidates = () => [...document.querySelectorAll("a[href], button, input, select, textarea, [tabindex]")];
"""

# Keeps the look of every control but the focused one, to compare with once it has the focus.
REMEMBER = PRELUDE + """
  const done = arguments[0];
  still().then(() => {
    window.__unfocused = new Map(candidates().filter((e) => e !== document.activeElement).map((e) => [e, lookOf(boxOf(e))]));
    done(true);
  });
"""

# The focused control against its remembered look: what is wrong with its mark, if anything.
FOCUSED = PRELUDE + """
  const [reached, done] = arguments;
  still().then(() => {
    const element = document.activeElement;
    if (!element || element === document.body || element === document.documentElement) return done({end: true});
    const box = boxOf(element);
    const name = (element.className && typeof element.className === "string" ? "." + element.className.trim().split(/\\s+/).join(".") : element.tagName.toLowerCase())
      + (element.id ? "#" + element.id : "") + " " + JSON.stringify((box.innerText || element.getAttribute("aria-label") || "").trim().slice(0, 30));
    const faults = [];
    if (!shown(box)) faults.push("not visible while focused");
    const before = window.__unfocused?.get(element);
    if (before === undefined) faults.push("appeared while the focus moved");
    else if (before === lookOf(box)) faults.push("looks the same focused and unfocused");
    // A ring cut by a container that clips, in an axis the container does not scroll.
    const style = getComputedStyle(box);
    if (style.outlineStyle !== "none") {
      const grow = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
      const r = box.getBoundingClientRect();
      const ring = {left: r.left - grow, right: r.right + grow, top: r.top - grow, bottom: r.bottom + grow};
      for (let e = box.parentElement; e && e !== document.body; e = e.parentElement) {
        const s = getComputedStyle(e);
        const c = e.getBoundingClientRect();
        const left = c.left + e.clientLeft, top = c.top + e.clientTop;
        if (s.overflowX !== "visible" && e.scrollWidth <= e.clientWidth && (ring.left < left - 0.5 || ring.right > left + e.clientWidth + 0.5))
          faults.push("ring cut at the sides by " + e.className);
        if (s.overflowY !== "visible" && e.scrollHeight <= e.clientHeight && (ring.top < top - 0.5 || ring.bottom > top + e.clientHeight + 0.5))
          faults.push("ring cut at the top or bottom by " + e.className);
      }
    }
    const kinds = reached.filter((css) => element.matches(css));
    window.__unfocused = new Map(candidates().filter((e) => e !== element).map((e) => [e, lookOf(boxOf(e))]));
    done({name, faults, kinds, key: element.getAttribute("data-walk") ?? (element.setAttribute("data-walk", String(window.__walks = (window.__walks ?? 0) + 1)), element.getAttribute("data-walk"))});
  });
"""

PAGE_READY = PRELUDE + """
  const [root, done] = arguments;
  const poll = () => document.querySelector(root) ? still().then(() => done(true)) : requestAnimationFrame(poll);
  poll();
"""

# Drops the pointer's focus (the click on the navigation entry), so the walk starts at the top.
BLUR = "document.activeElement?.blur(); arguments[0](true);"
ACTIVE = """
  const done = arguments[0];
  // A name of its own for each element, kept on it.
  const mark = (e) => e.getAttribute("data-walk") ?? (e.setAttribute("data-walk", String(window.__walks = (window.__walks ?? 0) + 1)), e.getAttribute("data-walk"));
  const e = document.activeElement;
  done(e ? {cls: typeof e.className === "string" ? e.className : "", text: (e.innerText || "").trim(),
            label: e.getAttribute("aria-label"), inDialog: Boolean(e.closest(".modal-content")),
            tag: e.tagName.toLowerCase(), walk: mark(e)} : null);
"""
TEXT = "const [css, done] = arguments; done(document.querySelector(css)?.textContent.trim() ?? null);"
LABEL = "const [css, done] = arguments; done(document.querySelector(css)?.getAttribute('aria-label') ?? null);"
COUNT = "const [css, done] = arguments; done(document.querySelectorAll(css).length);"


# WebKit paints this page on the CPU. Under Xvfb there is no GPU: WebKit's GPU painting
# threads (SkiaGPUWorker) run on Mesa's software GL, llvmpipe, and now and then one crashes
# inside it (a segfault in swrast_dri.so or libLLVM, in the kernel's log), which takes the web
# process and the WebDriver session with it: "Could not parse script result", then "page crash
# or hang". The walk, repainting every control many times in four looks, met it most. On the
# CPU the compositor is the web process's one user of GL; the page, its styles and what the
# checks read are the same. VORNA_LOG=warn keeps the program's own account of a lost page
# ("The window's web process crashed...") in the window's log.
PROGRAM_ENV = {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1", "VORNA_LOG": "warn"}


class Window(GuardedWindow):
    """The program on a home with the state given, driven by keys; what it and its web process
    write is kept in the artefact folder, one file for each window."""

    opened = 0

    def __init__(self, state, core=None):
        Window.opened += 1
        self.log = os.path.join(ARTEFACTS, f"program-{Window.opened}.log")
        super().__init__(BINARY, state, "vorna-keys-", env=PROGRAM_ENV, core=core, log=self.log)

    def press(self, *names, held=()):
        self.driver.press(*(KEYS[name] for name in names), held=tuple(KEYS[name] for name in held))

    def active(self):
        return self.driver.run(ACTIVE)

    def show(self, page):
        index = [entry["id"] for entry in self.pages].index(page["id"])
        self.driver.click(self.driver.find_all(".sidebar-nav .nav-item")[index])
        self.driver.run(PAGE_READY, page["root"])


class KeyboardTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        with open(SCENE) as text:
            cls.scene = json.load(text)
        os.makedirs(ARTEFACTS, exist_ok=True)

    def walk(self, window, page, look):
        """Tabs from the top of the page to its end; the faults found and the kinds reached."""
        window.show(page)
        window.driver.run(BLUR)
        window.driver.run(REMEMBER)
        faults, reached, seen = [], set(), set()
        wanted = [".nav-item"] + REACHED[page["id"]]
        for _ in range(STEP_LIMIT):
            window.press("Tab")
            stop = window.driver.run(FOCUSED, wanted)
            if stop.get("end") or stop["key"] in seen:
                break
            seen.add(stop["key"])
            # One picture of each kind of control with its mark.
            if set(stop["kinds"]) - reached:
                with open(os.path.join(ARTEFACTS, f"focus-{page['id']}-{look}-{len(seen):02d}.png"), "wb") as out:
                    out.write(window.driver.screenshot())
            reached.update(stop["kinds"])
            faults += [f"{stop['name']}: {fault}" for fault in stop["faults"]]
        else:
            faults.append(f"the focus did not come back within {STEP_LIMIT} steps")
        faults += [f"never reached: {css}" for css in wanted if css not in reached]
        return faults

    def test_every_focused_control_shows_its_focus_in_both_themes_and_styles(self):
        Window.pages = self.scene["pages"]
        for theme in ("dark", "light"):
            for style in ("default", "minimal"):
                state = copy.deepcopy(self.scene["state"])
                state["settings"].update(theme=theme, style=style)
                window = Window(state)
                try:
                    for page in self.scene["pages"]:
                        with self.subTest(page=page["id"], theme=theme, style=style):
                            try:
                                faults = self.walk(window, page, f"{theme}-{style}")
                            except WebDriverError as error:
                                # The page is gone: say what the program saw of it.
                                self.fail(f"{error}\nthe program wrote:\n{window.driver.written()[-4000:]}")
                            self.assertEqual(faults, [], f"{page['id']} in {theme} {style}")
                finally:
                    window.close()

    def test_a_server_is_chosen_connected_and_another_removed_with_keys_alone(self):
        Window.pages = self.scene["pages"]
        socks_port, http_port = free_port(), free_port()
        state = fake_core_state(socks_port, http_port, {"listen_port": socks_port})
        # Two more servers around the fake core's, in name order: "Alpha relay", "Fake core", "Zulu relay".
        for name, address in (("Alpha relay", "192.0.2.10"), ("Zulu relay", "198.51.100.20")):
            state["servers"].append(dict(copy.deepcopy(self.scene["state"]["servers"][0]), id=f"id-{name[:4]}",
                                         name=name, address=address, subscription_id=None))
        window = Window(state, FAKE_CORE)
        driver = window.driver
        try:
            window.show(self.scene["pages"][0])
            self.assertEqual(driver.run(LABEL, ".connect-btn"), "Connect")
            # From the top: the navigation, the connect button, and on to the first card.
            driver.run(BLUR)
            for _ in range(STEP_LIMIT):
                window.press("Tab")
                if "server-card" in window.active()["cls"].split():
                    break
            else:
                self.fail("no server card takes the focus")
            self.assertIn("Alpha relay", window.active()["text"])
            window.press("ArrowDown")
            self.assertIn(SERVER_NAME, window.active()["text"])
            window.press("Enter")
            wait_until(lambda: SERVER_NAME in (driver.run(TEXT, ".server-card.active") or ""), "the card selected by Enter")
            self.assertIn(SERVER_NAME, driver.run(TEXT, ".status-server.selected"))
            # Back up to the connect button and press it with Space.
            for _ in range(STEP_LIMIT):
                window.press("Tab", held=("Shift",))
                if "connect-btn" in window.active()["cls"].split():
                    break
            else:
                self.fail("Shift+Tab never reaches the connect button")
            window.press("Space")
            wait_until(lambda: driver.run(TEXT, ".status-label") == "Connected" or driver.run(TEXT, ".toast-error"),
                       "the connection")
            self.assertEqual(driver.run(TEXT, ".status-label"), "Connected", driver.run(TEXT, ".toast-error"))
            wait_until(lambda: driver.run(LABEL, ".connect-btn:not(:disabled)") == "Disconnect",
                       "the button named for disconnecting")
            # Into the list again (the selected card holds the list's stop), down to the last
            # card and to its remove control.
            for _ in range(STEP_LIMIT):
                window.press("Tab")
                if "server-card" in window.active()["cls"].split():
                    break
            self.assertIn(SERVER_NAME, window.active()["text"])
            window.press("ArrowDown")
            self.assertIn("Zulu relay", window.active()["text"])
            window.press("Tab")
            self.assertEqual((window.active()["cls"], window.active()["label"]), ("server-delete", "Remove"))
            window.press("Enter")
            wait_until(lambda: driver.run(COUNT, ".server-card") == 2, "the card removed")
            wait_until(lambda: all(s["name"] != "Zulu relay" for s in window.home.read_state()["servers"]),
                       "the server removed from the stored state")
            self.assertIn(SERVER_NAME, driver.run(TEXT, ".server-card.active"))
            self.assertEqual(driver.run(TEXT, ".status-label"), "Connected")
            self.assertEqual(window.home.read_state()["active_server_id"], SERVER_ID)
            # The focus stays in the list, on a card that is still there.
            self.assertIn("server-card", window.active()["cls"].split())
            with open(os.path.join(ARTEFACTS, "keyboard-home.png"), "wb") as out:
                out.write(driver.screenshot())
        finally:
            window.close()

    def test_the_add_dialog_holds_the_focus_and_gives_it_back(self):
        Window.pages = self.scene["pages"]
        window = Window(copy.deepcopy(self.scene["state"]))
        driver = window.driver
        subscriptions = self.scene["pages"][1]
        try:
            for close in ("Escape", "close button"):
                with self.subTest(close=close):
                    window.show(subscriptions)
                    driver.run(BLUR)
                    for _ in range(STEP_LIMIT):
                        window.press("Tab")
                        if window.active()["cls"].startswith("btn") and window.active()["text"] == "+ Add Subscription":
                            break
                    else:
                        self.fail("Tab never reaches the add button")
                    opener = window.active()["walk"]
                    window.press("Enter")
                    wait_until(lambda: driver.run(COUNT, ".modal-content") == 1, "the dialog")
                    driver.run(PAGE_READY, ".modal-content")
                    first = window.active()
                    self.assertTrue(first["inDialog"], f"focus outside the dialog on open: {first}")
                    self.assertEqual(first["tag"], "input", f"not on the dialog's first field: {first}")
                    # Five controls: "×", the two fields, Add and Cancel. Round twice each way.
                    for held in ((), ("Shift",)):
                        visited = []
                        for _ in range(10):
                            window.press("Tab", held=held)
                            now = window.active()
                            self.assertTrue(now["inDialog"], f"the focus left the dialog: {now} after {visited}")
                            visited.append(now["walk"])
                        self.assertEqual(visited[:5], visited[5:], f"Tab does not cycle the dialog's controls: {visited}")
                        self.assertEqual(len(set(visited)), 5, visited)
                    if close == "Escape":
                        window.press("Escape")
                    else:
                        driver.click(driver.find(".modal-close"))
                    wait_until(lambda: driver.run(COUNT, ".modal-content") == 0, "the dialog closed")
                    back = window.active()
                    self.assertEqual((back["walk"], back["text"]), (opener, "+ Add Subscription"),
                                     f"the focus did not return to the opener after {close}")
        finally:
            window.close()


if __name__ == "__main__":
    BINARY, FAKE_CORE, ARTEFACTS, SCENE = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)
