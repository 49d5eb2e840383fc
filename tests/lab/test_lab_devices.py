#!/usr/bin/env python3
"""trellion-scan and its device store on the lab's client: each real change, one sweep after it,
gives exactly the expected events and statuses; labels and forgetting; files that are not
stores, and data folders that cannot be written.

  test_lab_devices.py TRELLION_SCAN

Run by tests/lab/lab.sh as root (raw path) with these hosts:

  --gateway-name gateway.lab.test
  --host 198.51.100.7=files.lab.test
  --host 198.51.100.12 --host 198.51.100.13 --host 198.51.100.14
  --host 198.51.100.15 --host 198.51.100.16
Exit 77 outside a lab.
"""
import hashlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from lab_support import inside_lab, run_tests

SCAN = ""
CTL = os.environ.get("TRELLION_LAB_CTL", "")
RANGE = "198.51.100.1-198.51.100.40"


def lab_mac(last):
    return f"02-00-C6-33-64-{last:02X}"


def ctl(*arguments):
    subprocess.run([CTL] + list(arguments), check=True, timeout=60)


def scan(*arguments, store=None, env=None):
    # A subcommand comes first.
    argv = [SCAN] + list(arguments) + (["--store", store] if store else [])
    run = subprocess.run(argv, capture_output=True, timeout=120, env=env)
    return run.returncode, run.stdout, run.stderr.decode()


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class TestLabDevices(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="devices-")
        self.store = os.path.join(self.directory, "devices.sqlite")

    def sweep(self):
        status, output, errors = scan("-f", "json", RANGE, store=self.store)
        self.assertEqual((status, errors), (0, ""))
        document = json.loads(output)
        self.assertTrue(document["recorded"])
        return document

    def events_of(self, document):
        return sorted((e["event"], e["address"], e["mac"], e["previous"])
                      for e in document["events"])

    def statuses(self, document):
        return {h["address"]: h["status"] for h in document["hosts"]}

    def test_each_real_change_gives_its_events_and_statuses(self):
        ctl("host-down", "198.51.100.14")
        try:
            first = self.sweep()
            self.assertEqual(first["events"], [])  # a network's first sweep takes stock
            self.assertEqual(set(self.statuses(first).values()), {None})

            steps = [
                ("leaves", [("host-down", "198.51.100.13")],
                 [("gone", "198.51.100.13", lab_mac(13), None)],
                 {"198.51.100.13": "gone"}),
                ("comes back", [("host-up", "198.51.100.13")],
                 [("back", "198.51.100.13", lab_mac(13), None)],
                 {"198.51.100.13": "new"}),
                ("a new host", [("host-up", "198.51.100.14")],
                 [("new", "198.51.100.14", lab_mac(14), None)],
                 {"198.51.100.14": "new"}),
                ("another MAC", [("set-mac", "198.51.100.12", "00:00:0c:aa:bb:cc")],
                 [("mac-changed", "198.51.100.12", "00-00-0C-AA-BB-CC", lab_mac(12))],
                 {"198.51.100.12": "changed"}),
                ("a host moves", [("host-down", "198.51.100.16"),
                                  ("set-mac", "198.51.100.15", "02:00:c6:33:64:10")],
                 [("address-changed", "198.51.100.15", lab_mac(16), "198.51.100.16"),
                  ("gone", "198.51.100.15", lab_mac(15), None)],
                 {"198.51.100.15": "changed", "198.51.100.16": "gone"}),
                ("the gateway's MAC", [("set-mac", "198.51.100.1", "00:00:0c:01:02:03")],
                 [("gateway-changed", "198.51.100.1", "00-00-0C-01-02-03", lab_mac(1))],
                 {"198.51.100.1": "changed"}),
            ]
            seen = []
            for name, changes, events, changed in steps:
                for change in changes:
                    ctl(*change)
                document = self.sweep()
                self.assertEqual(self.events_of(document), sorted(events), name)
                statuses = self.statuses(document)
                for address, status in changed.items():
                    self.assertEqual(statuses.pop(address), status, name)
                self.assertEqual(set(statuses.values()), {"unchanged"}, name)
                seen += sorted(events)
                if name == "another MAC":
                    host = next(h for h in document["hosts"] if h["address"] == "198.51.100.12")
                    self.assertEqual(host["previous_mac"], lab_mac(12))

            # The same events, in order, from the events list, in each format.
            status, output, errors = scan("events", "--since", "1h", "-f", "json", store=self.store)
            self.assertEqual((status, errors), (0, ""))
            listed = json.loads(output)["events"]
            self.assertEqual([(e["event"], e["address"], e["mac"], e["previous"]) for e in listed],
                             seen)
            status, output, _ = scan("events", store=self.store)
            lines = output.decode().splitlines()
            self.assertEqual(lines[0].split(), ["TIME", "EVENT", "ADDRESS", "MAC", "PREVIOUS", "NAME"])
            self.assertEqual([line.split()[1] for line in lines[1:]], [e[0] for e in seen])
            status, output, _ = scan("events", "-f", "csv", store=self.store)
            self.assertEqual(output.decode().splitlines()[0],
                             "time,network,event,address,mac,previous,label,name,sensor")
            self.assertEqual(len(output.decode().splitlines()), len(seen) + 1)
        finally:
            ctl("set-mac", "198.51.100.1", "02:00:c6:33:64:01")
            ctl("set-mac", "198.51.100.12", "02:00:c6:33:64:0c")
            ctl("set-mac", "198.51.100.15", "02:00:c6:33:64:0f")
            for address in ("198.51.100.13", "198.51.100.14", "198.51.100.16"):
                ctl("host-up", address)

    def test_devices_labels_and_forgetting(self):
        self.sweep()
        status, output, errors = scan("label", "02:00:c6:33:64:07", "Files \x1b[31mserver\u202e",
                                      store=self.store)
        self.assertEqual((status, errors), (0, ""))
        status, output, errors = scan("devices", "-f", "json", store=self.store)
        self.assertEqual((status, errors), (0, ""))
        devices = {d["mac"]: d for d in json.loads(output)["devices"]}
        files = devices[lab_mac(7)]
        # Stored and written in JSON as given; no control character reaches the table.
        self.assertEqual(files["label"], "Files \x1b[31mserver\u202e")
        self.assertEqual((files["address"], files["name"], files["answered"]),
                         ("198.51.100.7", "files.lab.test", True))
        self.assertTrue(files["locally_administered"])
        status, output, _ = scan("devices", store=self.store)
        table = output.decode()
        self.assertNotIn("\x1b", table)
        self.assertNotIn("\u202e", table)
        self.assertIn("Files \\x1B[31mserver\\u{202E}", table)
        header = table.splitlines()[0].split()
        self.assertEqual(header, ["ADDRESS", "MAC", "VENDOR", "NAME", "LABEL", "FIRST-SEEN",
                                  "LAST-SEEN", "ANSWERED"])
        # The label shows in the next sweep's JSON too.
        document = self.sweep()
        host = next(h for h in document["hosts"] if h["address"] == "198.51.100.7")
        self.assertEqual(host["label"], "Files \x1b[31mserver\u202e")

        status, _, errors = scan("forget", lab_mac(7), store=self.store)
        self.assertEqual((status, errors), (0, ""))
        status, output, _ = scan("devices", "--all-networks", "-f", "csv", store=self.store)
        self.assertNotIn(lab_mac(7), output.decode())
        self.assertIn("198.51.100.0/24,198.51.100.1,", output.decode())
        status, _, errors = scan("forget", lab_mac(7), store=self.store)
        self.assertEqual(status, 4)
        self.assertRegex(errors, r"^trellion-scan: No device with the MAC address "
                                 r"02-00-C6-33-64-07 is recorded\.\n$")
        # Forgotten, it is new again.
        document = self.sweep()
        self.assertIn(("new", "198.51.100.7", lab_mac(7), None), self.events_of(document))

    def test_watch_prints_each_event_and_stops_on_sigterm(self):
        ctl("host-down", "198.51.100.14")
        environment = dict(os.environ)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no bus: events are printed only
        watch = subprocess.Popen([SCAN, "watch", "--every", "1s", "--store", self.store, RANGE],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        try:
            def sweeps():
                if not os.path.exists(self.store):
                    return 0
                try:
                    with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True) as db:
                        return db.execute("SELECT COUNT(*) FROM sweeps").fetchone()[0]
                except sqlite3.Error:
                    return 0
            deadline = time.monotonic() + 120
            while sweeps() < 1 and time.monotonic() < deadline:
                time.sleep(0.2)
            ctl("host-up", "198.51.100.14")
            line = watch.stdout.readline().decode()  # the first event: the new host
            self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ new 198\.51\.100\.14 "
                                   + lab_mac(14) + r" on 198\.51\.100\.0/24\n$")
            # The sweep's notification is tried after its lines and before the next sweep: once
            # another sweep is recorded, the watch has found that no service answers. A stop
            # that came sooner would end the attempt without a word.
            recorded, deadline = sweeps(), time.monotonic() + 120
            while sweeps() <= recorded and time.monotonic() < deadline:
                time.sleep(0.2)
        finally:
            watch.send_signal(signal.SIGTERM)
            status = watch.wait(timeout=60)
            ctl("host-up", "198.51.100.14")
        self.assertEqual(status, 0)
        errors = watch.stderr.read().decode()
        self.assertIn("trellion-scan: watching 198.51.100.1-198.51.100.40 every 1 s", errors)
        self.assertIn("no desktop notification service answers on the session bus", errors)
        self.assertEqual(watch.stdout.read(), b"")  # nothing but events on standard output
        watch.stdout.close()
        watch.stderr.close()

    def test_sensor_names(self):
        # The host name by default, --sensor otherwise; the lists say which sensor saw what.
        self.sweep()
        ctl("host-down", "198.51.100.13")
        try:
            status, output, errors = scan("--sensor", "lab-north", "-f", "json", RANGE,
                                          store=self.store)
            self.assertEqual((status, errors), (0, ""))
            events = json.loads(output)["events"]
            self.assertEqual([(e["event"], e["address"], e["sensor"]) for e in events],
                             [("gone", "198.51.100.13", "lab-north")])
        finally:
            ctl("host-up", "198.51.100.13")
        status, output, errors = scan("devices", "--all-networks", "-f", "csv", store=self.store)
        self.assertEqual((status, errors), (0, ""))
        rows = [line.split(",") for line in output.decode().splitlines()]
        self.assertEqual(rows[0][-1], "sensor")
        sensors = {row[1]: row[-1] for row in rows[1:]}
        self.assertEqual(sensors["198.51.100.7"], "lab-north")
        self.assertEqual(sensors["198.51.100.13"], os.uname().nodename)  # seen last by the first
        status, output, _ = scan("devices", "--all-networks", store=self.store)
        header = output.decode().splitlines()[0].split()
        self.assertEqual((header[0], header[-1]), ("NETWORK", "SENSOR"))
        # A bad name: one sentence, exit status 2, no sweep.
        status, output, errors = scan("--sensor", "north\x1b[2J", RANGE, store=self.store)
        self.assertEqual((status, output), (2, b""))
        self.assertEqual(errors, "trellion-scan: A sensor name holds only letters, digits, "
                                 "punctuation and spaces of ASCII (no control characters, tabs "
                                 "or accents).\n")

    def test_no_record_leaves_the_store_alone(self):
        status, output, errors = scan("--no-record", "-f", "json", RANGE, store=self.store)
        self.assertEqual((status, errors), (0, ""))
        self.assertFalse(json.loads(output)["recorded"])
        self.assertFalse(os.path.exists(self.store))

    def test_files_that_are_not_stores_are_left_alone(self):
        cases = []
        text = os.path.join(self.directory, "text.sqlite")
        with open(text, "w") as file:
            file.write("my notes, not a database\n" * 100)
        cases.append((text, r"is not an SQLite database; it is left as it is\."))
        newer = os.path.join(self.directory, "newer.sqlite")
        with sqlite3.connect(newer) as db:
            db.executescript("PRAGMA application_id = 1416785006; PRAGMA user_version = 9;"
                             "CREATE TABLE later (id INTEGER);")
        cases.append((newer, r"was written by a newer Trellion \(schema 9, this one knows up to 3\)"))
        damaged = os.path.join(self.directory, "damaged.sqlite")
        self.assertEqual(scan("-f", "json", RANGE, store=damaged)[0], 0)
        with sqlite3.connect(damaged) as db:
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        with open(damaged, "r+b") as file:
            size = file.seek(0, 2)
            file.seek(4096)
            file.write(b"\x5a" * (size - 4096))
        cases.append((damaged, r"is damaged \("))
        for path, sentence in cases:
            before = digest(path)
            status, output, errors = scan("-f", "json", RANGE, store=path)
            self.assertEqual(status, 0, path)
            document = json.loads(output)  # the sweep still runs and shows
            self.assertFalse(document["recorded"])
            self.assertIn("198.51.100.7", [h["address"] for h in document["hosts"]])
            self.assertRegex(errors, r"^trellion-scan: The device store " + path + " " + sentence +
                             r".* This sweep is not recorded\.\n$")
            self.assertEqual(digest(path), before, path)

    def test_only_recording_writes_and_only_an_empty_file_or_a_store(self):
        # Another program's WAL database as that program leaves it while it runs: its last
        # commit only in the -wal file, next to the -shm file.
        foreign = os.path.join(self.directory, "foreign.sqlite")
        subprocess.run([sys.executable, "-c",
                        "import os, sqlite3, sys\n"
                        "db = sqlite3.connect(sys.argv[1])\n"
                        "db.execute('PRAGMA journal_mode = WAL')\n"
                        "db.execute('CREATE TABLE notes (text TEXT)')\n"
                        "db.execute(\"INSERT INTO notes VALUES ('kept')\")\n"
                        "db.commit()\n"
                        "os._exit(0)\n", foreign], check=True, timeout=60)
        empty = os.path.join(self.directory, "empty.sqlite")
        open(empty, "w").close()
        runs = [("devices", "--all-networks"), ("events", "--all-networks"),
                ("-f", "json", RANGE)]
        def files(path):
            return {name: digest(name) if os.path.exists(name) else None
                    for name in (path, path + "-wal", path + "-shm")}
        for path in (foreign, empty):
            for arguments in runs if path == foreign else runs[:2]:
                with self.subTest(path=os.path.basename(path), arguments=arguments):
                    before = files(path)
                    status, output, errors = scan(*arguments, store=path)
                    after = files(path)
                    if path == foreign:
                        # The -shm file is SQLite's shared memory: it exists, its bytes may move.
                        self.assertIsNotNone(after.pop(path + "-shm"), errors)
                        before.pop(path + "-shm")
                        self.assertIn("is an SQLite database of another program", errors)
                    else:
                        self.assertEqual(status, 0, errors)
                        self.assertIn("No sweep has been recorded yet", errors)
                    self.assertEqual(after, before, errors)

    def test_a_data_folder_that_cannot_be_written(self):
        # A read-only and a full file system of their own, in a mount namespace of the run.
        folder = os.path.join(self.directory, "mnt")
        os.mkdir(folder)
        cases = [
            ("mount -t tmpfs -o ro,size=1m none \"$1\"", r"\(Read-only file system\)"),
            ("mount -t tmpfs -o size=64k none \"$1\" && "
             "dd if=/dev/zero of=\"$1/fill\" bs=4k 2>/dev/null; true", r"disk is full|No space"),
        ]
        for setup, sentence in cases:
            script = setup + " && exec \"$2\" --store \"$1/Corvalis/Trellion/devices.sqlite\" -f json " + RANGE
            run = subprocess.run(["unshare", "--mount", "--", "sh", "-c", script, "sh", folder, SCAN],
                                 capture_output=True, timeout=120)
            errors = run.stderr.decode()
            self.assertEqual(run.returncode, 0, errors)
            document = json.loads(run.stdout)
            self.assertFalse(document["recorded"])
            self.assertIn("198.51.100.7", [h["address"] for h in document["hosts"]])
            self.assertRegex(errors, sentence)
            self.assertRegex(errors, r"This sweep is not recorded\.\n$")
            self.assertEqual(len(errors.splitlines()), 1, errors)


def main():
    global SCAN
    if not inside_lab():
        print("test_lab_devices: not inside the lab; skipped", file=sys.stderr)
        return 77
    if os.geteuid() != 0:
        print("test_lab_devices: needs root in the lab (raw path); skipped", file=sys.stderr)
        return 77
    SCAN = sys.argv[1]
    return run_tests()


if __name__ == "__main__":
    sys.exit(main())
