#!/usr/bin/env python3
"""Two sensors on two network segments record into one inventory on a PostgreSQL server.

  test_lab_segments.py TRELLION_SCAN POSTGRES_BIN

Run by tests/lab/lab.sh with the hosts below. Exit 77 outside a lab, or when the server's
programs (initdb, pg_ctl) are not installed.

  --host 198.51.100.7 --host 198.51.100.40 --host 203.0.113.1 --host 203.0.113.8
  --host 203.0.113.40

The lab's client sits on both segments: lan0 on 198.51.100.0/24 (gateway .1) and lan1 on
203.0.113.0/24 (gateway 203.0.113.1). One watch per segment, each a sensor of its own with a
data folder of its own, as two machines would be, records into one database on a server of the
test's own (initdb and pg_ctl, a Unix socket in a temporary folder, run as nobody). The
schema is made once with `store init` by the database's owner; the sensors log in with a role
that has only the grants of docs/site. Then:

- a host comes on each segment: each gives its `new` event once, on its own segment's network;
- the server is stopped while both watches run, a host comes on the second segment meanwhile,
  and the server is started again: every sweep of both sensors arrives with its own time, none
  twice, and the event of the host that came during the outage arrives once;
- `devices --all-networks` lists both segments' devices, each with the sensor that saw it.
"""
import csv
import io
import os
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
SEGMENTS = {
    "segment-a": ("198.51.100.1-198.51.100.60", "198.51.100.40"),
    "segment-b": ("203.0.113.1-203.0.113.60", "203.0.113.40"),
}
EVERY = 3
# Bounds that only end a test that has gone wrong; a busy machine stays well inside them.
PATIENCE = 180
SERVER_PATIENCE = 60
SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "site")


def ctl(*arguments):
    subprocess.run([CTL] + list(arguments), check=True, timeout=60)


def lab_mac(address):
    return "-".join(["02", "00"] + [f"{int(part):02X}" for part in address.split(".")])


class Server:
    """A PostgreSQL server of the test's own, as nobody, on a Unix socket only."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="trellion-pg-", dir="/tmp")
        os.chmod(self.folder, 0o755)
        shutil.chown(self.folder, "nobody", "nogroup")
        self.data = os.path.join(self.folder, "data")
        self.log = os.path.join(self.folder, "server.log")
        self._as_server([os.path.join(POSTGRES_BIN, "initdb"), "-D", self.data, "-U", "postgres",
                         "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync",
                         "--no-instructions"])
        with open(os.path.join(self.data, "postgresql.conf"), "a") as settings:
            settings.write(f"listen_addresses = ''\nunix_socket_directories = '{self.folder}'\n"
                           "fsync = off\nsynchronous_commit = off\nmax_connections = 20\n")
        self.start()

    def _as_server(self, argv):
        subprocess.run(["runuser", "-u", "nobody", "--"] + argv, check=True,
                       stdout=subprocess.DEVNULL, timeout=SERVER_PATIENCE + 30,
                       env=dict(os.environ, LC_ALL="C"))

    def start(self):
        self._as_server([os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-l", self.log,
                         "-w", "-t", str(SERVER_PATIENCE), "start"])

    def stop(self):
        self._as_server([os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-m", "fast",
                         "-w", "-t", str(SERVER_PATIENCE), "stop"])

    def sql(self, statement, database="trellion", role="postgres", option="-c"):
        """The rows of a statement (or, with option -f, of a file), each a list of texts."""
        done = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.folder,
                               "-U", role, "-d", database, "-At", "-F", "\t", option, statement],
                              capture_output=True, text=True, timeout=SERVER_PATIENCE)
        if done.returncode != 0:
            raise AssertionError(f"{statement}: {done.stderr}")
        return [line.split("\t") for line in done.stdout.splitlines() if line]

    def run_file(self, name, database, role="postgres"):
        self.sql(os.path.join(SITE, name), database=database, role=role, option="-f")

    def location(self, database, role):
        return f"host={self.folder} dbname={database} user={role}"

    def close(self):
        try:
            self._as_server([os.path.join(POSTGRES_BIN, "pg_ctl"), "-D", self.data, "-m",
                             "immediate", "-w", "-t", str(SERVER_PATIENCE), "stop"])
        except subprocess.CalledProcessError:
            pass  # not running
        shutil.rmtree(self.folder, ignore_errors=True)


class Watch:
    """trellion-scan watch of one segment as one sensor, its output read line by line."""

    def __init__(self, sensor, location):
        self.data_home = tempfile.mkdtemp()
        swept, _ = SEGMENTS[sensor]
        self.process = subprocess.Popen(
            [SCAN, "watch", "--every", f"{EVERY}s", "--sensor", sensor, "--store", location,
             swept],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, XDG_DATA_HOME=self.data_home))
        self.spool = os.path.join(self.data_home, "Corvalis", "Trellion", "devices.sqlite")
        self.lines = []
        self.errors = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, args=(self.process.stdout, self._queue),
                         daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, None), daemon=True).start()

    def _read(self, stream, into):
        for line in stream:
            if into is None:
                self.errors.append(line.rstrip("\n"))
            else:
                into.put(line.rstrip("\n"))

    def _take(self, timeout):
        try:
            self.lines.append(self._queue.get(timeout=timeout))
        except queue.Empty:
            pass

    def wait_for_line(self, *words):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            for line in self.lines:
                if all(word in line for word in words):
                    return line
            if self.process.poll() is not None and self._queue.empty():
                break
            self._take(0.2)
        raise AssertionError(f"no line with {words} in {self.lines}; errors: {self.errors}")

    def wait_for_errors(self, count, *words):
        deadline = time.monotonic() + PATIENCE
        while sum(all(word in line for word in words) for line in self.errors) < count:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"not {count} lines with {words}: {self.errors}")
            time.sleep(0.2)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"watch still runs after SIGTERM; errors: {self.errors}") \
                from None
        while not self._queue.empty():
            self.lines.append(self._queue.get())
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.data_home, ignore_errors=True)


class TwoSegments(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.close)
        # The site's set-up as docs/devices.md gives it, word for word.
        self.server.run_file("1-roles.sql", "postgres")
        self.server.run_file("2-schema.sql", "trellion")
        init = subprocess.run([SCAN, "store", "init", "--store",
                               self.server.location("trellion", "trellion_admin")],
                              capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(init.returncode, 0, init.stderr)
        self.server.run_file("3-grants.sql", "trellion", role="trellion_admin")
        self.location = self.server.location("trellion", "trellion_sensor")
        for _, address in SEGMENTS.values():
            ctl("host-down", address)

    def sweeps(self):
        """Each sensor's recorded sweeps: (start time, id) in order of start."""
        rows = self.server.sql("SELECT sensor, started, uid FROM sweeps ORDER BY started, id")
        found = {sensor: [] for sensor in SEGMENTS}
        for sensor, started, uid in rows:
            found[sensor].append((int(started), uid))
        return found

    def wait_for_sweeps(self, count, after=0):
        deadline = time.monotonic() + PATIENCE
        while True:
            found = self.sweeps()
            if all(sum(started >= after for started, _ in sweeps) >= count
                   for sweeps in found.values()):
                return found
            if time.monotonic() > deadline:
                raise AssertionError(f"not {count} sweeps of each sensor since {after}: {found}")
            time.sleep(0.5)

    def test_two_sensors_one_inventory_through_an_outage(self):
        watches = {sensor: Watch(sensor, self.location) for sensor in SEGMENTS}
        for watch in watches.values():
            self.addCleanup(watch.close)
        self.wait_for_sweeps(2)

        # A real change on each segment, with the server up.
        _, arriving = SEGMENTS["segment-a"]
        ctl("host-up", arriving)
        watches["segment-a"].wait_for_line(" new ", arriving)

        # The server goes away; the second segment changes meanwhile.
        self.server.stop()
        down = int(time.time())
        for watch in watches.values():
            watch.wait_for_errors(1, "cannot be reached")
        _, arriving_b = SEGMENTS["segment-b"]
        ctl("host-up", arriving_b)
        for watch in watches.values():
            watch.wait_for_errors(3, "cannot be reached")
        self.server.start()
        up = int(time.time())
        printed_b = watches["segment-b"].wait_for_line(" new ", arriving_b)
        for watch in watches.values():
            watch.wait_for_errors(1, "kept on this machine were recorded in")
        self.wait_for_sweeps(2, after=up + 1)
        for sensor, watch in watches.items():
            self.assertEqual(watch.stop(), 0, f"{sensor}: {watch.errors}")
            with sqlite3.connect(f"file:{watch.spool}?mode=ro", uri=True) as spool:
                left = spool.execute("SELECT count(*) FROM spooled_sweeps").fetchone()[0]
            self.assertEqual(left, 0, f"{sensor}: sweeps left in the spool")
        found = self.sweeps()

        for sensor, sweeps in found.items():
            starts = [started for started, _ in sweeps]
            # None twice: one row per sweep, each with its own id.
            self.assertEqual(len(starts), len(set(starts)), f"{sensor}: {starts}")
            self.assertEqual(len(sweeps), len({uid for _, uid in sweeps}), sensor)
            # Every sweep arrived: the outage's sweeps with their own times, no gap longer
            # than a round (the pause, the sweep, and a busy machine's slack).
            during = [started for started in starts if down <= started < up]
            self.assertGreaterEqual(len(during), 2, f"{sensor}: {starts}, down {down}-{up}")
            gaps = [later - earlier for earlier, later in zip(starts, starts[1:])]
            self.assertLessEqual(max(gaps), EVERY + 30, f"{sensor}: {starts}")

        events = self.server.sql(
            "SELECT e.kind, d.mac, n.subnet, w.sensor FROM events e"
            " JOIN devices d ON d.id = e.device_id JOIN networks n ON n.id = e.network_id"
            " JOIN sweeps w ON w.id = e.sweep_id ORDER BY e.id")
        self.assertEqual(sorted(map(tuple, events)), [
            ("new", lab_mac("198.51.100.40"), "198.51.100.0/24", "segment-a"),
            ("new", lab_mac("203.0.113.40"), "203.0.113.0/24", "segment-b"),
        ])
        # The second segment's news came in a sweep kept while the server was away: recorded
        # with that sweep's own time, and printed with it.
        kept_time = int(self.server.sql("SELECT e.time FROM events e JOIN sweeps w"
                                        " ON w.id = e.sweep_id WHERE w.sensor = 'segment-b'")[0][0])
        self.assertLess(kept_time, up)
        self.assertEqual(printed_b.split()[0],
                         time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(kept_time)))
        # Each watch printed its own segment's event once.
        for sensor, (_, arriving_host) in SEGMENTS.items():
            printed = [line for line in watches[sensor].lines if " new " in line]
            self.assertEqual(len(printed), 1, f"{sensor}: {watches[sensor].lines}")
            self.assertIn(arriving_host, printed[0])

        listed = subprocess.run([SCAN, "devices", "--all-networks", "-f", "csv", "--store",
                                 self.location], capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = list(csv.DictReader(io.StringIO(listed.stdout)))
        seen = {(row["address"], row["sensor"]) for row in rows}
        for address, sensor in [("198.51.100.1", "segment-a"), ("198.51.100.7", "segment-a"),
                                ("198.51.100.40", "segment-a"), ("203.0.113.1", "segment-b"),
                                ("203.0.113.8", "segment-b"), ("203.0.113.40", "segment-b")]:
            self.assertIn((address, sensor), seen)


if __name__ == "__main__":
    if not inside_lab():
        sys.exit(77)
    SCAN = sys.argv.pop(1)
    POSTGRES_BIN = sys.argv.pop(1)
    if not os.path.exists(os.path.join(POSTGRES_BIN, "pg_ctl")):
        print("initdb and pg_ctl are not installed (bash scripts/deps.sh)", file=sys.stderr)
        sys.exit(77)
    run_tests()
