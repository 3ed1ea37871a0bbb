"""The program's top-level window as an X client sees it, and the close a window manager sends.

Needs python3-xlib (Debian's interpreter has it: scripts/deps/app.txt).
"""
from Xlib import X, protocol


def vorna_windows(xd):
    """The mapped top-level windows titled "Vorna" (no window manager: children of the root)."""
    found = []
    for window in xd.screen().root.query_tree().children:
        try:
            if window.get_wm_name() == "Vorna" and window.get_attributes().map_state == X.IsViewable:
                found.append(window)
        except Exception:  # a window that went away while we looked
            continue
    return found


def close_window(xd, window):
    """What a window manager sends for the close button."""
    protocols = xd.intern_atom("WM_PROTOCOLS")
    delete = xd.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    xd.flush()
