"""What the Python lab tests share: whether they run inside the lab, running their unittest
cases, and programs run with their standard error on a terminal, as a person at one sees them.

The lab runs each test as `python3 tests/lab/TEST.py`, so this folder is on the import path.
"""
import os
import pty
import signal
import subprocess
import sys
import unittest


def inside_lab():
    """True on the lab's client (tests/lab/lab.sh): the lab says so and lan0 is there."""
    return os.environ.get("TRELLION_LAB") == "1" and os.path.exists("/sys/class/net/lan0")


def run_tests():
    """Runs this script's unittest cases verbosely; the exit status for ctest."""
    program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
    return 0 if program.result.wasSuccessful() else 1


def start_with_terminal(argv, stdout=subprocess.PIPE):
    """(process, terminal): argv started with a terminal as its standard error."""
    leader, follower = pty.openpty()
    # A key's interrupt as on a terminal, also where the lab runs this test in the background,
    # which ignores SIGINT.
    process = subprocess.Popen(argv, stdout=stdout, stderr=follower,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    os.close(follower)
    return process, leader


def read_terminal(terminal):
    """All the terminal shows until the program's side closes, as text; closes the terminal."""
    chunks = []
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:  # EIO once the other side is closed
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(terminal)
    return b"".join(chunks).decode(errors="replace")


def run_with_terminal(argv, timeout):
    """(status, stdout bytes, stderr text) of argv run with its standard error on a terminal."""
    process, terminal = start_with_terminal(argv)
    output = process.stdout.read()
    process.stdout.close()
    shown = read_terminal(terminal)
    return process.wait(timeout=timeout), output, shown
