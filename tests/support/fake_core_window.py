"""The window steps the tests that connect to the stand-in core share: the program's window opened
in a home of its own, its one server chosen, and the connect's answer as the window shows it."""
import os

from program_home import open_window, wait_until

# Clicks the first element matching a CSS selector whose text is the given one; false when none.
CLICK_TEXT = """
const [css, text, done] = arguments;
const found = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
if (found) found.click();
done(Boolean(found));
"""
# "Connected", or the error toast that says why not; nothing while the connect runs.
OUTCOME = """
const done = arguments[0];
const failed = document.querySelector(".toast-error")?.textContent.trim();
const label = document.querySelector(".status-label")?.textContent.trim();
done(failed || (label === "Connected" ? label : null));
"""
TEXT = "const [css, done] = arguments; done(document.querySelector(css)?.textContent.trim() ?? null);"


def open_window_in(home, binary):
    """The window of `binary` started in `home`; this process's environment is left as it was."""
    saved = dict(os.environ)
    home.apply()
    try:
        return open_window(binary)
    finally:
        os.environ.clear()
        os.environ.update(saved)


def select_server(driver, name):
    wait_until(lambda: driver.run(CLICK_TEXT, ".server-card .server-name", name), "the server card")
    wait_until(lambda: driver.run(TEXT, ".server-card.active .server-name") == name, "the server selected")
