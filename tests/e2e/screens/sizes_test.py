#!/usr/bin/env python3
"""The pages that hold long lists, in the real window at its usual and at its smallest size.

Run by CTest inside `xvfb-run -a dbus-run-session`:
    sizes_test.py <vorna binary> <artefact folder> <scene.json>
The stored state is the screenshot scene's with many servers, rules and past connections (some
with long names). Home, routing, settings and statistics are shown in both themes at 960x640
and at 700x500, kept as pictures (<page>-<theme>-<width>x<height>.png), and measured:
  - the server list and the rules list take the height the page leaves them and show at least
    three cards, at both sizes;
  - the settings page's two port fields stand side by side at the same height;
  - a long server name on the statistics page is cut with an ellipsis, inside its column, and
    the table's header columns stand over the rows' columns (also with the Russian texts);
  - every page with the Russian texts at 700x500, in both themes and both styles, keeps all it
    shows inside the window and the main area does not scroll sideways
    (<page>-ru-<theme>-<style>-700x500.png).
"""
import copy
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, HERE)
from guarded_window import GuardedWindow  # noqa: E402
from program_home import wait_until  # noqa: E402

BINARY = ARTEFACTS = SCENE = None
SIZES = ((960, 640), (700, 500))
# The themes' --accent, which marks the selected server.
ACCENT = {"dark": "rgb(124, 92, 255)", "light": "rgb(108, 76, 224)"}
LONG_NAME = "Extraordinarily long server name of a subscription that names its whole route and more"

# The page shown with its data and its entrance animations over.
PAGE_READY = """
  const [root, text, done] = arguments;
  const ready = () => {
    const page = document.querySelector(root);
    return page && page.innerText.includes(text)
      && document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity);
  };
  const poll = () => (ready() ? requestAnimationFrame(() => requestAnimationFrame(() => done(true))) : requestAnimationFrame(poll));
  poll();
"""

# A list's box against the page around it: its height, its cards' pitch and how many cards it
# shows whole, and the space below it to the bottom of the main area's content box.
LIST_BOX = """
  const [list, card, done] = arguments;
  const box = document.querySelector(list);
  const cards = [...box.querySelectorAll(card)];
  const main = document.querySelector(".main-content");
  const mainBox = main.getBoundingClientRect();
  const rect = box.getBoundingClientRect();
  const pitch = cards.length > 1 ? cards[1].getBoundingClientRect().top - cards[0].getBoundingClientRect().top : 0;
  const whole = cards.filter((c) => {
    const r = c.getBoundingClientRect();
    return r.top >= rect.top - 0.5 && r.bottom <= rect.bottom + 0.5;
  }).length;
  done({height: rect.height, pitch, cardHeight: cards[0]?.getBoundingClientRect().height ?? 0, whole,
        below: mainBox.bottom - parseFloat(getComputedStyle(main).paddingBottom) - rect.bottom + main.scrollTop,
        mainScrolls: main.scrollHeight > main.clientHeight + 1, scrollable: box.scrollHeight > box.clientHeight,
        viewport: [innerWidth, innerHeight]});
"""

# Selects the server of the name given (once) and names the selected card's border colour,
# or what differs: a card other than the selected one with the same border.
SELECTED = """
  const [name, done] = arguments;
  const card = () => [...document.querySelectorAll(".server-card")].find((c) => c.querySelector(".server-name")?.textContent === name);
  if (!card().classList.contains("active")) card().click();
  const wait = () => {
    const chosen = document.querySelector(".server-card.active");
    // The card's colours change with a transition.
    if (!chosen || chosen.getAnimations().length > 0) return requestAnimationFrame(wait);
    const border = (element) => getComputedStyle(element).borderTopColor;
    const other = [...document.querySelectorAll(".server-card:not(.active)")].find((c) => border(c) === border(chosen));
    done(other ? "the same border as " + other.textContent : border(chosen));
  };
  wait();
"""

PORT_FIELDS = """
  const done = arguments[0];
  done(["#port-socks_port", "#port-http_port"].map((css) => {
    const r = document.querySelector(css).getBoundingClientRect();
    return [r.left, r.top, r.height];
  }));
"""

# The long name's cell, and the left edges of the header's columns and of each row's.
HISTORY = """
  const [name, done] = arguments;
  const cell = [...document.querySelectorAll(".history-server-name")].find((c) => c.textContent === name);
  const column = cell.closest(".history-server");
  const lefts = (row) => [...row.children].filter((c) => getComputedStyle(c).display !== "none")
    .map((c) => Math.round(c.getBoundingClientRect().left));
  const rights = (row) => [...row.children].filter((c) => getComputedStyle(c).display !== "none")
    .map((c) => Math.round(c.getBoundingClientRect().right));
  done({overflow: getComputedStyle(cell).textOverflow, cut: cell.scrollWidth > cell.clientWidth,
        inside: cell.getBoundingClientRect().right <= column.getBoundingClientRect().right + 0.5,
        header: [lefts(document.querySelector(".history-header")), rights(document.querySelector(".history-header"))],
        rows: [...document.querySelectorAll(".history-row")].map((row) => [lefts(row), rights(row)])});
"""

# What sticks out at the sides of the window, or of the main area's content box by more than
# the room its scrolling lists leave for focus rings (anything not cut off by a scrolling row
# of its own inside the main area), and whether the main area scrolls sideways.
OUTSIDE = """
  const done = arguments[0];
  const main = document.querySelector(".main-content");
  const room = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--focus-room")) + 0.5;
  const content = main.getBoundingClientRect().left + main.clientLeft + main.clientWidth - parseFloat(getComputedStyle(main).paddingRight);
  const clipper = (e) => {
    for (let p = e.parentElement; p; p = p.parentElement)
      if (getComputedStyle(p).overflowX !== "visible") return p;
    return null;
  };
  const outside = [...document.querySelectorAll("#root *")].filter((e) => {
    const r = e.getBoundingClientRect();
    const right = e !== main && main.contains(e) ? content + room : innerWidth + 0.5;
    if (r.width === 0 || r.height === 0 || (r.left >= -0.5 && r.right <= right)) return false;
    const c = clipper(e);
    return c === null || c === main || main.contains(c) === false;
  }).map((e) => `${e.tagName.toLowerCase()}.${e.className} "${(e.innerText || "").slice(0, 30)}" ${Math.round(e.getBoundingClientRect().left)}..${Math.round(e.getBoundingClientRect().right)}`);
  done({outside, sideways: main.scrollWidth > main.clientWidth, widths: [main.scrollWidth, main.clientWidth, innerWidth]});
"""

BACKGROUND = "arguments[0](getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim())"


def many(scene, language, style):
    """The scene's state with 60 servers, 30 rules and 12 past connections."""
    state = copy.deepcopy(scene["state"])
    base = state["servers"]
    servers = []
    for index in range(60):
        server = copy.deepcopy(base[index % len(base)])
        server["id"] = f"srv-{index:03d}"
        server["name"] = LONG_NAME if index == 7 else f"Relay {index:03d}"
        server["subscription_id"] = None
        servers.append(server)
    state["servers"] = servers
    actions = ("direct", "proxy", "block")
    state["routing_rules"] = [{"id": str(1765000000100 + index), "domain": f"rule-{index:02d}.example",
                               "action": actions[index % 3], "enabled": index % 4 != 0} for index in range(30)]
    record = state["sessions"][0]
    state["sessions"] = [dict(record, server_name=LONG_NAME if index % 3 == 0 else f"Relay {index:03d}",
                              connected_at=record["connected_at"] + index * 4000,
                              disconnected_at=record["connected_at"] + index * 4000 + 95 + index)
                         for index in range(12)]
    state["settings"].update(language=language, style=style)
    return state


class Window(GuardedWindow):
    """One start of the program on a home with the state given."""

    def __init__(self, state):
        super().__init__(BINARY, state, "vorna-sizes-", env={"TZ": "UTC"})

    def resize(self, width, height):
        self.driver.set_window_rect(width=width, height=height)
        wait_until(lambda: self.driver.run("arguments[0]([innerWidth, innerHeight])") == [width, height],
                   f"the page at {width}x{height}")

    def show(self, nav_index, root, text):
        # The sidebar's entries in order: home, subscriptions, routing, statistics, logs, settings.
        self.driver.click(self.driver.find_all(".sidebar-nav .nav-item")[nav_index])
        self.driver.run(PAGE_READY, root, text)

    def keep(self, name):
        with open(os.path.join(ARTEFACTS, f"{name}.png"), "wb") as out:
            out.write(self.driver.screenshot())


class SizesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCENE) as text:
            cls.scene = json.load(text)
        os.makedirs(ARTEFACTS, exist_ok=True)

    def assert_fills(self, box, what):
        # At least three whole cards, and no room left below the list unless three cards
        # are more than the page leaves (then the page scrolls and the list keeps three).
        self.assertGreaterEqual(box["whole"], 3, f"{what}: {box}")
        self.assertGreaterEqual(box["height"], 3 * box["cardHeight"] + 2 * (box["pitch"] - box["cardHeight"]) - 0.5,
                                f"{what}: {box}")
        self.assertTrue(box["scrollable"], f"{what}: the list holds more than it shows: {box}")
        if not box["mainScrolls"]:
            self.assertLessEqual(abs(box["below"]), 1, f"{what}: space left under the list: {box}")

    def check_statistics(self, window, what):
        history = window.driver.run(HISTORY, LONG_NAME)
        self.assertEqual(history["overflow"], "ellipsis", what)
        self.assertTrue(history["cut"], f"{what}: the long name is not cut: {history}")
        self.assertTrue(history["inside"], f"{what}: the name runs out of its column: {history}")
        for row in history["rows"]:
            self.assertEqual(row, history["header"], f"{what}: the header's columns stand apart from the rows'")

    def test_the_long_lists_fill_the_page_at_both_sizes_in_both_themes(self):
        # The minimal style, whose cards once lost the mark of the selected server.
        window = Window(many(self.scene, "en", "minimal"))
        try:
            for index, theme in enumerate(self.scene["themes"]):
                if index > 0:
                    window.resize(*SIZES[0])
                    window.show(5, ".settings-page", "Light")
                    for card in window.driver.find_all(".theme-card"):
                        if window.driver.text(card) == theme["label"]:
                            window.driver.click(card)
                    wait_until(lambda: window.driver.run(BACKGROUND) == theme["background"], f"the {theme['name']} theme")
                for width, height in SIZES:
                    window.resize(width, height)
                    size = f"{width}x{height}"
                    with self.subTest(theme=theme["name"], size=size):
                        window.show(0, ".home-page", "Relay 001")
                        window.keep(f"home-{theme['name']}-{size}")
                        self.assert_fills(window.driver.run(LIST_BOX, ".server-list-items", ".server-card"),
                                          f"server list at {size}")
                        self.assertEqual(window.driver.run(SELECTED, "Relay 002"), ACCENT[theme["name"]])

                        window.show(2, ".routing-page", "rule-00.example")
                        window.keep(f"routing-{theme['name']}-{size}")
                        self.assert_fills(window.driver.run(LIST_BOX, ".routing-rules-list", ".routing-rule-card"),
                                          f"rules list at {size}")

                        window.show(5, ".settings-page", "SOCKS")
                        window.keep(f"settings-{theme['name']}-{size}")
                        socks, http = window.driver.run(PORT_FIELDS)
                        self.assertEqual(socks[1], http[1], f"port fields at {size}: {socks} {http}")
                        self.assertGreater(http[0], socks[0])

                        window.show(3, ".stats-page", "Relay 001")
                        window.keep(f"statistics-{theme['name']}-{size}")
                        self.check_statistics(window, f"statistics at {size}")
        finally:
            window.close()

    def test_every_page_fits_the_smallest_window_with_the_russian_texts(self):
        # The sidebar's entries and what each page shows once it is drawn.
        pages = ((0, ".home-page", "Relay 001"), (1, ".sub-page", "Alpha Net"), (2, ".routing-page", "rule-00.example"),
                 (3, ".stats-page", "Relay 001"), (4, ".logs-page", ""), (5, ".settings-page", "SOCKS"))
        for theme in self.scene["themes"]:
            for style in ("default", "minimal"):
                state = many(self.scene, "ru", style)
                state["settings"]["theme"] = theme["name"]
                window = Window(state)
                try:
                    window.resize(*SIZES[1])
                    for index, root, text in pages:
                        with self.subTest(page=root, theme=theme["name"], style=style):
                            window.show(index, root, text)
                            window.keep(f"{root[1:].split('-')[0]}-ru-{theme['name']}-{style}-700x500")
                            found = window.driver.run(OUTSIDE)
                            self.assertEqual(found["outside"], [], f"{root} in {theme['name']} {style}: {found['widths']}")
                            self.assertFalse(found["sideways"], f"{root} scrolls sideways: {found['widths']}")
                finally:
                    window.close()

    def test_the_statistics_table_keeps_its_columns_with_the_russian_texts(self):
        window = Window(many(self.scene, "ru", "default"))
        try:
            for width, height in SIZES:
                window.resize(width, height)
                window.show(3, ".stats-page", "Relay 001")
                window.keep(f"statistics-ru-{width}x{height}")
                self.check_statistics(window, f"Russian statistics at {width}x{height}")
        finally:
            window.close()


if __name__ == "__main__":
    BINARY, ARTEFACTS, SCENE = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
