#!/usr/bin/python3
"""A stand-in for a game on an X display: one window that takes the input focus and counts the
key presses it gets, so a test can see that a key the program hears globally still reaches the
focused program.

  other_program.py   (DISPLAY names the display) -> prints "ready" once focused; after stdin
                      closes, prints the number of key presses the window got and ends.
"""

import sys
import threading

from Xlib import X, display


def main():
    dpy = display.Display()
    screen = dpy.screen()
    window = screen.root.create_window(0, 0, 200, 200, 0, screen.root_depth, event_mask=X.KeyPressMask)
    window.set_wm_name("other program")
    window.map()
    dpy.sync()
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    dpy.sync()
    print("ready", flush=True)

    presses = 0
    ended = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), ended.set()), daemon=True).start()
    while not ended.is_set():
        while dpy.pending_events():
            if dpy.next_event().type == X.KeyPress:
                presses += 1
        ended.wait(0.05)
    print(presses, flush=True)


main()
