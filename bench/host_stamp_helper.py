#!/usr/bin/python3
"""Stand-in system-sound helper for bench/host-audio.sh: the helper contract's 8-byte header
(44100 Hz, 16 bits, 2 channels), then 1764-byte blocks (10 ms of sound, 176 400 bytes/s)
paced against the clock. Each block starts with the wall-clock time of its write in
microseconds (little-endian int64), so the page can tell how long a block took to reach it.
Ends on the end request (any byte or end of file on standard input)."""

import os
import struct
import sys
import threading
import time

BLOCK = 1764
PERIOD = 0.010


def wait_for_end_request():
    sys.stdin.buffer.read(1)
    os._exit(0)


def main():
    out = sys.stdout.buffer
    out.write(struct.pack("<IHH", 44100, 16, 2))
    out.flush()
    threading.Thread(target=wait_for_end_request, daemon=True).start()
    filler = bytes(i % 256 for i in range(BLOCK - 8))
    deadline = time.monotonic()
    while True:
        out.write(struct.pack("<q", time.time_ns() // 1000) + filler)
        out.flush()
        deadline += PERIOD
        delay = deadline - time.monotonic()
        if delay > 0:
            time.sleep(delay)


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:
        os._exit(0)
