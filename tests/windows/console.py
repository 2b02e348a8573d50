#!/usr/bin/env python3
"""Runs the Windows program on a console of wine's, as a user at a keyboard
meets it: wine gives a program started on a terminal a console of its own
(a pseudo-terminal here), whose process list holds that program alone, as
a double click in Explorer does.

Usage: console.py WINDOWS_PROGRAM

WINEPREFIX must name a prepared prefix (scripts/build-windows makes one).
Checks: a page typed at the console ends with Ctrl-Z then Enter and is
converted; the window waits for a key before it closes. Prints each failed
check and exits with 1 on any.
"""
import os
import pty
import subprocess
import sys
import time
import tty

WINE = "/usr/lib/wine/wine64"
failures = []


def expect(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")
    print(f"  {'ok  ' if condition else 'FAIL'} {name}")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program = os.path.abspath(sys.argv[1])
    print("the Windows program on a console:")
    master, slave = pty.openpty()
    # Keys pass as typed: Ctrl-Z is the console's, not the terminal's suspend.
    tty.setraw(slave)
    child = subprocess.Popen([WINE, program, "-q", "-i", "-"], stdin=slave, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    os.close(slave)
    try:
        # The console is up once the program reads from it; typed keys wait in it until then.
        time.sleep(1)
        os.write(master, b"<p>typed <b>here</b></p>\r")
        os.write(master, b"\x1a\r")
        deadline = time.time() + 120
        while child.poll() is None and time.time() < deadline:
            # The window waits for a key before it closes: one is pressed until it ends.
            time.sleep(1)
            os.write(master, b" ")
        out, err = child.communicate(timeout=30)
    except (subprocess.TimeoutExpired, OSError) as error:
        child.kill()
        out, err = child.communicate()
        expect("the typed page is converted", False, f"{error}: {out!r} {err!r}")
        return 1
    finally:
        os.close(master)
    err_text = err.decode("utf-8", "replace")
    expect("Ctrl-Z then Enter ends typed input", child.returncode == 0 and out == b"typed **here**\n",
           f"status {child.returncode}: {out!r} {err_text[-300:]!r}")
    expect("a console of its own waits for a key", err_text.endswith("Press any key to close this window . . .\n"),
           repr(err_text[-300:]))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
