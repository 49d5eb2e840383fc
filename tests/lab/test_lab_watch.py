#!/usr/bin/env python3
"""trellion-scan watch on the lab's client, with a session bus and a notification server.

  test_lab_watch.py TRELLION_SCAN

Run by tests/lab/lab.sh with the hosts below, inside tests/support/with_session_bus.sh, which
gives a private session bus (DBUS_SESSION_BUS_ADDRESS) with a recording notification server on
it (TRELLION_NOTIFICATION_RECORD: one JSON line per Notify call). Exit 77 outside a lab.

  --gateway-name gateway.lab.test --host 198.51.100.7 --host 198.51.100.40

The watch starts with .40 away, so that its first sweeps know every device but that one. Then
.40 comes: a new device, one notification at normal urgency. Then the gateway answers with
another MAC address: one critical notification for the sweep, however many events it has. Each
event is also one line on standard output. A store deleted while the watch runs is made again at
its path, and the watch says so once.

Another watch sees the client's adapter taken down and up again, then its cable pulled and
plugged in: the sweeps meanwhile hear nobody, not even this machine, and are recorded as not
whole, so that nobody is reported gone, nor back afterwards.

A session bus that takes the watch's connection and never answers (a socket that only listens,
and a real dbus-daemon stopped with SIGSTOP) holds the notification of .40's arrival: SIGTERM
still ends the watch at once.
"""
import json
import os
import queue
import select
import shutil
import socket
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from lab_support import inside_lab, run_tests

SCAN = ""
CTL = os.environ.get("TRELLION_LAB_CTL", "")
RECORD = os.environ.get("TRELLION_NOTIFICATION_RECORD", "")
NEW_HOST = "198.51.100.40"
GATEWAY = "198.51.100.1"
GATEWAY_MAC_NOW = "02:00:5e:00:99:01"
# Longer than a sweep of the range, short enough to keep the test quick.
RANGE = "198.51.100.1-198.51.100.60"
EVERY = "3s"
# Bounds that only end a test that has gone wrong; a busy machine stays well inside them.
PATIENCE = 180
# A stop ends the watch within 2 s whatever the bus does; this only catches a watch that hangs.
STOP_PATIENCE = 10
BUS_CONFIG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "private_session_bus.conf")


def ctl(*arguments):
    subprocess.run([CTL] + list(arguments), check=True, timeout=60)


def dashed(mac):
    return mac.upper().replace(":", "-")


def lab_mac(last):
    return f"02-00-C6-33-64-{last:02X}"


def notifications():
    with open(RECORD) as file:
        return [json.loads(line) for line in file if line.strip()]


class Watch:
    """trellion-scan watch in the background, its standard output read line by line."""

    def __init__(self, data_home, bus=None):
        environment = dict(os.environ, XDG_DATA_HOME=data_home)
        if bus is not None:
            environment["DBUS_SESSION_BUS_ADDRESS"] = bus
        self.store = os.path.join(data_home, "Corvalis", "Trellion", "devices.sqlite")
        self.process = subprocess.Popen(
            [SCAN, "watch", "--every", EVERY, RANGE],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, text=True)
        self.lines = []
        self.errors = []
        self._queue = queue.Queue()
        self._stdout = threading.Thread(target=self._read, args=(self.process.stdout, self._queue),
                                        daemon=True)
        self._stdout.start()
        threading.Thread(target=self._read, args=(self.process.stderr, None),
                         daemon=True).start()

    def _read(self, stream, into):
        for line in stream:
            if into is None:
                self.errors.append(line.rstrip("\n"))
            else:
                into.put(line.rstrip("\n"))

    def sweeps(self):
        """How many sweeps the store holds (0 before the first is recorded)."""
        if not os.path.exists(self.store):
            return 0
        try:
            with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True, timeout=10) as db:
                return db.execute("SELECT count(*) FROM sweeps").fetchone()[0]
        except sqlite3.Error:
            return 0

    def wait_for_sweeps(self, count):
        deadline = time.monotonic() + PATIENCE
        while self.sweeps() < count:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"no sweep {count}; watch said: {self.errors}")
            time.sleep(0.2)

    def wait_for_line(self, *words):
        deadline = time.monotonic() + PATIENCE
        while True:
            for line in self.lines:
                if all(word in line for word in words):
                    return line
            try:
                self.lines.append(self._queue.get(timeout=max(0.1, deadline - time.monotonic())))
            except queue.Empty:
                raise AssertionError(f"no line with {words} in {self.lines}; "
                                     f"errors: {self.errors}") from None

    def whole_sweeps(self):
        """(whole, hosts heard) for each sweep recorded, in order."""
        with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True, timeout=10) as db:
            return db.execute("SELECT complete, (SELECT count(*) FROM sightings s"
                              " WHERE s.sweep_id = w.id) FROM sweeps w ORDER BY id").fetchall()

    def printed(self):
        """Every line printed, once the watch has ended."""
        self._stdout.join(timeout=PATIENCE)
        while not self._queue.empty():
            self.lines.append(self._queue.get())
        return self.lines

    def stop(self, patience=60):
        """SIGTERM; the exit status, and how long the watch took to end."""
        self.process.send_signal(signal.SIGTERM)
        asked = time.monotonic()
        try:
            status = self.process.wait(timeout=patience)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"watch still runs {patience} s after SIGTERM; "
                                 f"errors: {self.errors}") from None
        return status, time.monotonic() - asked


class MuteSocket:
    """A Unix socket that takes every connection and never says a word."""

    def __init__(self):
        # Reachable for a watch that runs as nobody.
        self.folder = tempfile.mkdtemp()
        os.chmod(self.folder, 0o755)
        path = os.path.join(self.folder, "bus")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        os.chmod(path, 0o777)
        self.listener.listen(16)
        self.taken = []
        self.address = f"unix:path={path}"
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        try:
            while True:
                self.taken.append(self.listener.accept()[0])
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for connection in self.taken:
            connection.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class StoppedBus:
    """A dbus-daemon of its own, stopped with SIGSTOP once it has started."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={BUS_CONFIG}", "--print-address", "--nofork"],
            stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.daemon.stdout], [], [], PATIENCE)
        self.address = self.daemon.stdout.readline().strip() if ready else ""
        if not self.address:
            self.close()
            raise AssertionError("dbus-daemon gave no address")
        self.daemon.send_signal(signal.SIGSTOP)

    def close(self):
        self.daemon.send_signal(signal.SIGCONT)
        self.daemon.terminate()
        self.daemon.wait(timeout=60)


def wait_for_notifications(count):
    deadline = time.monotonic() + PATIENCE
    while len(notifications()) < count and time.monotonic() < deadline:
        time.sleep(0.2)
    return notifications()


class TestLabWatch(unittest.TestCase):
    maxDiff = None

    def test_store_deleted_under_the_watch_is_made_again_and_said(self):
        # Named to run after test_new_device_... (unittest takes them by name): the first
        # sweeps there must not find .40 in the kernel's neighbour table from this test.
        with tempfile.TemporaryDirectory() as data_home:
            watch = Watch(data_home)
            said = "was deleted or replaced"
            try:
                watch.wait_for_sweeps(1)
                for suffix in ("", "-wal", "-shm"):
                    if os.path.exists(watch.store + suffix):
                        os.unlink(watch.store + suffix)
                # The next sweep is recorded in a new store at the same path.
                watch.wait_for_sweeps(1)
                deadline = time.monotonic() + PATIENCE
                while not any(said in line for line in watch.errors):
                    self.assertLess(time.monotonic(), deadline, watch.errors)
                    time.sleep(0.2)
            finally:
                status, _ = watch.stop()
            self.assertEqual(status, 0, watch.errors)
            self.assertEqual(sum(said in line for line in watch.errors), 1, watch.errors)

    def test_new_device_and_changed_gateway_reach_the_desktop(self):
        ctl("host-down", NEW_HOST)
        with tempfile.TemporaryDirectory() as data_home:
            watch = Watch(data_home)
            try:
                # Two sweeps of the known devices: the network and its devices are known, and
                # nothing is new.
                watch.wait_for_sweeps(2)
                self.assertEqual(notifications(), [])

                ctl("host-up", NEW_HOST)
                new_line = watch.wait_for_line("new", NEW_HOST)
                self.assertIn(lab_mac(40), new_line)
                calls = wait_for_notifications(1)
                self.assertEqual(len(calls), 1, calls)
                new = calls[0]
                self.assertEqual((new["app_name"], new["urgency"], new["urgency_type"]),
                                 ("Trellion", 1, "uchar"))
                self.assertIn(NEW_HOST, new["body"])
                self.assertIn(lab_mac(40), new["body"])

                ctl("set-mac", GATEWAY, GATEWAY_MAC_NOW)
                gateway_line = watch.wait_for_line("gateway-changed", GATEWAY)
                self.assertIn(dashed(GATEWAY_MAC_NOW), gateway_line)
                calls = wait_for_notifications(2)
                self.assertEqual(len(calls), 2, calls)
                gateway = calls[1]
                self.assertEqual((gateway["urgency"], gateway["urgency_type"]), (2, "uchar"))
                self.assertIn(GATEWAY, gateway["body"])
                self.assertIn(dashed(GATEWAY_MAC_NOW), gateway["body"])
                self.assertIn(lab_mac(1), gateway["body"])
            finally:
                status, _ = watch.stop()
                ctl("set-mac", GATEWAY, lab_mac(1).replace("-", ":").lower())
            self.assertEqual(status, 0, watch.errors)
        for line in watch.lines:
            print(f"test_lab_watch: printed: {line}")
        for call in notifications():
            print(f"test_lab_watch: notified: urgency {call['urgency']}: {call['summary']}")

    def stop_while_the_bus_is_mute(self, bus):
        """The watch's notification of .40 waits on `bus`; SIGTERM ends the watch at once."""
        ctl("host-down", NEW_HOST)
        # The kernel path (as nobody) would still see .40 in the client's neighbour table.
        ctl("neigh-flush")
        try:
            with tempfile.TemporaryDirectory() as data_home:
                watch = Watch(data_home, bus.address)
                try:
                    watch.wait_for_sweeps(2)
                    ctl("host-up", NEW_HOST)
                    watch.wait_for_line("new", NEW_HOST)
                    # The line is printed before the notification is tried: now it waits.
                    time.sleep(0.5)
                finally:
                    status, took = watch.stop(STOP_PATIENCE)
                print(f"test_lab_watch: ended {took:.2f} s after SIGTERM")
                self.assertEqual(status, 0, watch.errors)
        finally:
            bus.close()

    def test_sigterm_ends_the_watch_while_a_socket_never_answers(self):
        self.stop_while_the_bus_is_mute(MuteSocket())

    def test_sigterm_ends_the_watch_while_the_bus_is_stopped(self):
        if shutil.which("dbus-daemon") is None:
            self.skipTest("dbus-daemon is not installed")
        self.stop_while_the_bus_is_mute(StoppedBus())

    def test_adapter_down_or_cable_out_reports_nobody_gone(self):
        with tempfile.TemporaryDirectory() as data_home:
            watch = Watch(data_home)
            try:
                watch.wait_for_sweeps(2)
                for away, again in (("adapter-down", "adapter-up"), ("cable-out", "cable-in")):
                    ctl(away, "lan0")
                    try:
                        # Two sweeps that began and ended while it was away.
                        watch.wait_for_sweeps(watch.sweeps() + 3)
                    finally:
                        ctl(again, "lan0")
                    watch.wait_for_sweeps(watch.sweeps() + 2)
            finally:
                status, _ = watch.stop()
                # The hosts this test heard leave no fresh neighbour entries behind, which the
                # kernel path would take for answers.
                ctl("neigh-flush")
            self.assertEqual(status, 0, watch.errors)
            sweeps = watch.whole_sweeps()
        printed = watch.printed()
        for line in printed:
            print(f"test_lab_watch: printed: {line}")
        print(f"test_lab_watch: sweeps (whole, hosts heard): {sweeps}")
        self.assertEqual([line for line in printed if line.split()[1:2] in (["gone"], ["back"])],
                         [])
        # A sweep that heard nobody but this machine (whose cable was out) is never taken for a
        # whole one; each time away gave some.
        self.assertEqual([sweep for sweep in sweeps if sweep[1] <= 1 and sweep[0]], [])
        self.assertGreaterEqual(len([sweep for sweep in sweeps if not sweep[0]]), 4, sweeps)


def main():
    global SCAN
    if not inside_lab():
        print("test_lab_watch: not inside the lab; skipped", file=sys.stderr)
        return 77
    if not RECORD:
        print("test_lab_watch: run it inside tests/support/with_session_bus.sh", file=sys.stderr)
        return 2
    SCAN = sys.argv[1]
    return run_tests()


if __name__ == "__main__":
    sys.exit(main())
