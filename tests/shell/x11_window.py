#!/usr/bin/python3
"""Looks at and closes a top-level X11 window by its title, for the shell tests.

  x11_window.py info TITLE   -> JSON {found, x, y, width, height, min_width, min_height,
                                      mapped, focused, screen_width, screen_height}
  x11_window.py close TITLE  -> sends WM_DELETE_WINDOW, as a window manager's close button does
  x11_window.py zoom TITLE   -> the zoom gestures of a browser through XTEST, as real input:
                                Ctrl+wheel up over the window, Ctrl+plus, Ctrl+minus;
                                then a plain "a", which must still reach the page
  x11_window.py keys TITLE CHORD...  -> each chord through XTEST in order ("ctrl+shift+r",
                                "F5", "alt+Left"); answers the chords this display's keymap
                                cannot type
  x11_window.py click TITLE X Y BUTTON -> a click at X,Y inside the window (3: right button)

Xvfb has no window manager, so the close request is the client message the window
manager would send; Qt turns it into the same close event as a title-bar click or Alt+F4.
"""

import json
import sys

from Xlib import XK, X, display, protocol
from Xlib.ext import xtest


def find(dpy, title):
    utf8 = dpy.intern_atom("UTF8_STRING")
    net_wm_name = dpy.intern_atom("_NET_WM_NAME")
    stack = [dpy.screen().root]
    while stack:
        window = stack.pop()
        name = window.get_full_property(net_wm_name, utf8)
        if name is not None and name.value.decode("utf-8", "replace") == title:
            return window
        stack.extend(window.query_tree().children)
    return None


def info(dpy, window):
    screen = dpy.screen()
    if window is None:
        return {"found": False, "screen_width": screen.width_in_pixels, "screen_height": screen.height_in_pixels}
    geometry = window.get_geometry()
    origin = window.translate_coords(screen.root, 0, 0)
    hints = window.get_wm_normal_hints()
    focus = dpy.get_input_focus().focus
    return {
        "found": True,
        "x": -origin.x,
        "y": -origin.y,
        "width": geometry.width,
        "height": geometry.height,
        "min_width": hints.min_width if hints else None,
        "min_height": hints.min_height if hints else None,
        "mapped": window.get_attributes().map_state == X.IsViewable,
        "focused": focus == window or (hasattr(focus, "query_tree") and focus.query_tree().parent == window),
        "screen_width": screen.width_in_pixels,
        "screen_height": screen.height_in_pixels,
    }


def close(dpy, window):
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    delete = dpy.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    dpy.sync()


def zoom(dpy, window):
    geometry = info(dpy, window)
    root = dpy.screen().root
    x = max(0, geometry["x"]) + geometry["width"] // 2
    y = max(0, geometry["y"]) + geometry["height"] // 2
    control = dpy.keysym_to_keycode(XK.string_to_keysym("Control_L"))
    xtest.fake_input(dpy, X.MotionNotify, x=x, y=y, root=root)
    xtest.fake_input(dpy, X.KeyPress, control)
    for _ in range(3):
        xtest.fake_input(dpy, X.ButtonPress, 4)  # wheel up
        xtest.fake_input(dpy, X.ButtonRelease, 4)
    for name in ("plus", "equal", "minus"):
        code = dpy.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(dpy, X.KeyPress, code)
        xtest.fake_input(dpy, X.KeyRelease, code)
    xtest.fake_input(dpy, X.KeyRelease, control)
    plain = dpy.keysym_to_keycode(XK.string_to_keysym("a"))
    xtest.fake_input(dpy, X.KeyPress, plain)
    xtest.fake_input(dpy, X.KeyRelease, plain)
    dpy.sync()


MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}


def keycode(dpy, name):
    return dpy.keysym_to_keycode(XK.string_to_keysym(name))


def keys(dpy, chords):
    untypable = []
    for chord in chords:
        *held, name = chord.split("+")
        codes = [keycode(dpy, MODIFIERS[m]) for m in held]
        code = keycode(dpy, name)
        if code == 0 or 0 in codes:
            untypable.append(chord)
            continue
        for c in codes:
            xtest.fake_input(dpy, X.KeyPress, c)
        xtest.fake_input(dpy, X.KeyPress, code)
        xtest.fake_input(dpy, X.KeyRelease, code)
        for c in reversed(codes):
            xtest.fake_input(dpy, X.KeyRelease, c)
        dpy.sync()
    return untypable


def click(dpy, window, x, y, button):
    geometry = info(dpy, window)
    root = dpy.screen().root
    xtest.fake_input(dpy, X.MotionNotify, x=geometry["x"] + x, y=geometry["y"] + y, root=root)
    xtest.fake_input(dpy, X.ButtonPress, button)
    xtest.fake_input(dpy, X.ButtonRelease, button)
    dpy.sync()


def main():
    command, title = sys.argv[1], sys.argv[2]
    dpy = display.Display()
    window = find(dpy, title)
    if command == "info":
        print(json.dumps(info(dpy, window)))
    elif command == "close":
        if window is None:
            sys.exit("no window titled " + title)
        close(dpy, window)
        print(json.dumps({"closed": True}))
    elif command == "zoom":
        if window is None:
            sys.exit("no window titled " + title)
        zoom(dpy, window)
        print(json.dumps({"sent": True}))
    elif command == "keys":
        if window is None:
            sys.exit("no window titled " + title)
        print(json.dumps({"untypable": keys(dpy, sys.argv[3:])}))
    elif command == "click":
        if window is None:
            sys.exit("no window titled " + title)
        click(dpy, window, int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
        print(json.dumps({"clicked": True}))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
