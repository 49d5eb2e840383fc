#!/usr/bin/env python3
"""trellion-scan watch recording into a PostgreSQL server that goes away and comes back.

  test_lab_watch_spool.py TRELLION_SCAN POSTGRES_BIN

Run by tests/lab/lab.sh as root with the hosts below. Exit 77 outside a lab, or without the
server's programs (initdb, pg_ctl, psql in POSTGRES_BIN).

  --gateway-name gateway.lab.test --host 198.51.100.7 --host 198.51.100.40

A server of the test's own (initdb in a temporary folder, run as nobody, listening on a Unix
socket in that folder only) takes the watch's first sweeps. It is stopped: each sweep says on
standard error that it is kept on this machine, and the watch goes on. .40 comes meanwhile, so
that a kept sweep finds a new device. The server is started again: the next sweep records the
kept ones first, and the watch prints the kept sweep's event with that sweep's own time. Every
sweep is on the server once, in order, with no gap where the server was away, and nothing is
left in the spool. SIGTERM ends the watch within its bound.
"""
import os
import pwd
import queue
import shutil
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
POSTGRES_BIN = ""
CTL = os.environ.get("TRELLION_LAB_CTL", "")
NEW_HOST = "198.51.100.40"
RANGE = "198.51.100.1-198.51.100.60"
EVERY = "3s"
EVERY_SECONDS = 3
# Bounds that only end a test that has gone wrong; a busy machine stays well inside them.
PATIENCE = 180
STOP_PATIENCE = 10
KEPT = "this sweep is kept on this machine and recorded there later."


def ctl(*arguments):
    subprocess.run([CTL] + list(arguments), check=True, timeout=60)


class Server:
    """A PostgreSQL server of the test's own, as nobody, on a Unix socket in its folder."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="trellion-pg-")
        nobody = pwd.getpwnam("nobody")
        os.chown(self.folder, nobody.pw_uid, nobody.pw_gid)
        self.data = os.path.join(self.folder, "data")
        self._as_nobody(["initdb", "-D", self.data, "-U", "postgres", "-A", "trust", "-E", "UTF8",
                         "--locale=C", "--no-sync", "--no-instructions"], 180)
        with open(os.path.join(self.data, "postgresql.conf"), "a") as settings:
            settings.write(f"listen_addresses = ''\nunix_socket_directories = '{self.folder}'\n"
                           "fsync = off\nsynchronous_commit = off\n")
        self.location = f"host={self.folder} dbname=postgres user=postgres"

    def _as_nobody(self, argv, timeout):
        program = os.path.join(POSTGRES_BIN, argv[0])
        subprocess.run(["runuser", "-u", "nobody", "--", program] + argv[1:], check=True,
                       timeout=timeout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, LC_ALL="C"))

    def start(self):
        self._as_nobody(["pg_ctl", "-D", self.data, "-l", os.path.join(self.folder, "log"), "-w",
                         "-t", "120", "start"], 150)

    def stop(self, mode="fast"):
        self._as_nobody(["pg_ctl", "-D", self.data, "-m", mode, "-w", "-t", "60", "stop"], 90)

    def rows(self, sql):
        answer = subprocess.run(
            [os.path.join(POSTGRES_BIN, "psql"), "-h", self.folder, "-U", "postgres", "-d",
             "postgres", "-AtX", "-F", "|", "-c", sql],
            check=True, timeout=60, capture_output=True, text=True)
        return [line.split("|") for line in answer.stdout.splitlines() if line]

    def remove(self):
        try:
            self.stop("immediate")
        except subprocess.SubprocessError:
            pass
        shutil.rmtree(self.folder, ignore_errors=True)


class Watch:
    """trellion-scan watch --store LOCATION in the background, its output read line by line."""

    def __init__(self, data_home, location):
        environment = dict(os.environ, XDG_DATA_HOME=data_home)
        self.spool = os.path.join(data_home, "Corvalis", "Trellion", "devices.sqlite")
        self.process = subprocess.Popen(
            [SCAN, "watch", "--every", EVERY, "--store", location, RANGE],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment, text=True)
        self.lines = queue.Queue()
        self.errors = []
        self.readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put),
                             daemon=True),
            threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append),
                             daemon=True)]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def _read(stream, into):
        for line in stream:
            into(line.rstrip("\n"))

    def wait_for_error(self, words, count=1):
        deadline = time.monotonic() + PATIENCE
        while sum(words in line for line in self.errors) < count:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"not {count} times '{words}': {self.errors}")
            time.sleep(0.2)

    def wait_for_line(self, *words):
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"no line with {words}; errors: {self.errors}") from None
            if all(word in line for word in words):
                return line

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        asked = time.monotonic()
        try:
            status = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"watch still runs 60 s after SIGTERM; {self.errors}") from None
        took = time.monotonic() - asked
        for reader in self.readers:
            reader.join(timeout=PATIENCE)
        self.process.stdout.close()
        self.process.stderr.close()
        return status, took


class TestLabWatchSpool(unittest.TestCase):
    maxDiff = None

    def test_sweeps_kept_while_the_server_is_away_arrive_once_in_order(self):
        ctl("host-down", NEW_HOST)
        server = Server()
        try:
            server.start()
            with tempfile.TemporaryDirectory() as data_home:
                watch = Watch(data_home, server.location)
                try:
                    deadline = time.monotonic() + PATIENCE
                    while not server.rows("SELECT to_regclass('sweeps') IS NOT NULL") == [["t"]] \
                            or int(server.rows("SELECT count(*) FROM sweeps")[0][0]) < 2:
                        self.assertLess(time.monotonic(), deadline, watch.errors)
                        time.sleep(0.5)
                    server.stop()
                    away = time.time()
                    watch.wait_for_error(KEPT, 2)
                    ctl("host-up", NEW_HOST)
                    kept_before = sum(KEPT in line for line in watch.errors)
                    # .40 is answering through at least one whole kept sweep.
                    watch.wait_for_error(KEPT, kept_before + 2)
                    server.start()
                    back = time.time()
                    line = watch.wait_for_line(" new ", NEW_HOST)
                    watch.wait_for_error("kept on this machine were recorded in")
                finally:
                    status, took = watch.stop()
                self.assertEqual(status, 0, watch.errors)
                self.assertLess(took, STOP_PATIENCE)
                kept = sum(KEPT in line for line in watch.errors)
                with sqlite3.connect(f"file:{watch.spool}?mode=ro", uri=True) as spool:
                    left = spool.execute("SELECT count(*) FROM spooled_sweeps").fetchone()[0]
            self.assertEqual(left, 0)
            sweeps = [(int(started), uid) for started, uid in
                      server.rows("SELECT started, uid FROM sweeps ORDER BY id")]
            starts = [started for started, _ in sweeps]
            print(f"test_lab_watch_spool: {len(sweeps)} sweeps, {kept} kept; {watch.errors}")
            self.assertEqual(starts, sorted(starts))
            self.assertEqual(len({uid for _, uid in sweeps}), len(sweeps))
            # No sweep went missing where the server was away: sweeps follow each other every
            # EVERY seconds or a little more.
            gaps = [later - earlier for earlier, later in zip(starts, starts[1:])]
            self.assertLessEqual(max(gaps), 4 * EVERY_SECONDS, starts)
            self.assertGreaterEqual(
                len([s for s in starts if away - EVERY_SECONDS - 2 <= s <= back]), kept, starts)
            # The kept sweep's event: once on the server, printed with that sweep's own time.
            events = server.rows("SELECT e.time, s.started FROM events e JOIN sweeps s"
                                 " ON s.id = e.sweep_id WHERE e.kind = 'new'")
            self.assertEqual(len(events), 1, events)
            event_time = int(events[0][0])
            self.assertLess(event_time, back)
            self.assertEqual(line.split()[0], time.strftime("%Y-%m-%dT%H:%M:%SZ",
                                                            time.gmtime(event_time)))
        finally:
            server.remove()
            ctl("host-up", NEW_HOST)


def main():
    global SCAN, POSTGRES_BIN
    if not inside_lab():
        print("test_lab_watch_spool: not inside the lab; skipped", file=sys.stderr)
        return 77
    SCAN, POSTGRES_BIN = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0 or not all(
            os.path.exists(os.path.join(POSTGRES_BIN, name)) for name in
            ("initdb", "pg_ctl", "psql")):
        print("test_lab_watch_spool: needs root and PostgreSQL's programs; skipped",
              file=sys.stderr)
        return 77
    return run_tests()


if __name__ == "__main__":
    sys.exit(main())
