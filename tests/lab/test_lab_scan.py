#!/usr/bin/env python3
"""trellion-scan on the lab's client, as a script or a person would run it.

  test_lab_scan.py TRELLION_SCAN SCHEMA

Run by tests/lab/lab.sh with the hosts below. As root the sweep takes the raw path; as nobody
with a helper copy that holds CAP_NET_RAW (tests/lab/run_with_helper.sh, TRELLION_TEST_ARP_HELPER)
the helper path; as nobody without one (--as-nobody) the kernel path. Exit 77 outside a lab.

  --gateway-name gateway.lab.test
  --host 198.51.100.7=files.lab.test --mdns 198.51.100.7=files.local
      --netbios 198.51.100.7=FILESRV           all three name sources
  --mdns 198.51.100.8=camera.local --netbios 198.51.100.8=CAMERA      no reverse DNS name
  --netbios 198.51.100.9=NASBOX                 NetBIOS only
  --mac 198.51.100.10=00:00:0c:12:34:56         an MA-L block (Cisco)
  --mac 198.51.100.11=70:b3:d5:f2:f1:23         an MA-S block inside the IEEE's own MA-L block
  --host 198.51.100.12 --host 198.51.100.13 --host 198.51.100.14      changed, gone, new
  --responder 198.51.100.30:late300            answers 300 ms late
"""
import csv
import io
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from lab_support import inside_lab, run_tests, run_with_terminal, start_with_terminal

SCAN = ""
SCHEMA = {}
CTL = os.environ.get("TRELLION_LAB_CTL", "")
HELPER = os.environ.get("TRELLION_TEST_ARP_HELPER", "")
PLAIN_HELPER = os.environ.get("TRELLION_TEST_ARP_HELPER_PLAIN", "")
NOSUID_HELPER = os.environ.get("TRELLION_TEST_ARP_HELPER_NOSUID", "")
if os.geteuid() == 0:
    PATH = "raw"
elif HELPER:
    PATH = "helper"
else:
    PATH = "kernel"
LOCAL = "locally administered"


def lab_mac(last):
    return f"02-00-C6-33-64-{last:02X}"


def client_mac():
    with open("/sys/class/net/lan0/address") as file:
        return file.read().strip().upper().replace(":", "-")


# address: (mac, vendor, dns, mdns, netbios, role)
EXPECTED = {
    "198.51.100.1": (lab_mac(1), LOCAL, "gateway.lab.test", None, None, "gateway"),
    "198.51.100.7": (lab_mac(7), LOCAL, "files.lab.test", "files.local", "FILESRV", None),
    "198.51.100.8": (lab_mac(8), LOCAL, None, "camera.local", "CAMERA", None),
    "198.51.100.9": (lab_mac(9), LOCAL, None, None, "NASBOX", None),
    "198.51.100.10": ("00-00-0C-12-34-56", "Cisco Systems, Inc", None, None, None, None),
    "198.51.100.11": ("70-B3-D5-F2-F1-23", "TELEPLATFORMS", None, None, None, None),
    "198.51.100.12": (lab_mac(12), LOCAL, None, None, None, None),
    "198.51.100.13": (lab_mac(13), LOCAL, None, None, None, None),
    "198.51.100.14": (lab_mac(14), LOCAL, None, None, None, None),
    "198.51.100.30": (lab_mac(30), LOCAL, None, None, None, None),
    "198.51.100.53": (lab_mac(53), LOCAL, None, None, None, None),
}


def scan(*arguments, stderr_terminal=False):
    """(status, stdout bytes, stderr text) of one run of trellion-scan."""
    if PATH == "kernel":
        # Every sweep starts from an empty neighbour table. Otherwise what a sweep lists would
        # depend on how long the tests before it took: once an earlier sweep's entry has gone
        # stale, a host that answers nothing but ARP (the late300 responder) is rightly not
        # listed (docs/arp.md), which a busy machine reaches sooner.
        ctl("neigh-flush")
    # The device store has tests of its own (test_lab_devices.py); here each sweep stands alone.
    argv = [SCAN] + (["--helper", HELPER] if HELPER else []) + ["--no-record"] + list(arguments)
    if not stderr_terminal:
        run = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return run.returncode, run.stdout, run.stderr.decode()
    return run_with_terminal(argv, timeout=120)


def start_scan_with_terminal(*arguments, stdout=subprocess.PIPE):
    """(process, terminal): trellion-scan started with a terminal as its standard error."""
    argv = [SCAN] + (["--helper", HELPER] if HELPER else []) + ["--no-record"] + list(arguments)
    return start_with_terminal(argv, stdout=stdout)


def sweep_is_running(terminal):
    """Reads the terminal until the progress line shows that the sweep runs: what it read, or
    None when that did not show within a minute (the program waits for something else) or
    the program ended."""
    seen = b""
    deadline = time.monotonic() + 60
    while b"asked" not in seen:
        ready, _, _ = select.select([terminal], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return None
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            return None
        if not chunk:
            return None
        seen += chunk
    return seen


def stopped_while_sweeping(process, terminal, seen):
    """Stops the program (SIGSTOP) and tells whether its sweep was still running: the progress
    line is cleared ("\\r\\033[K" alone) once the sweep ends, before any output is written. The
    program goes on at SIGCONT."""
    process.send_signal(signal.SIGSTOP)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            states = []
            for task in os.listdir(f"/proc/{process.pid}/task"):
                with open(f"/proc/{process.pid}/task/{task}/stat") as file:
                    states.append(file.read().rsplit(")", 1)[1].split()[0])
        except OSError:
            break
        if all(state in ("T", "t", "Z", "X") for state in states):
            break
        time.sleep(0.01)
    while select.select([terminal], [], [], 0)[0]:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    return not seen.endswith(b"\r\x1b[K")


def end(process, terminal):
    """The exit status, once the terminal is read to its end."""
    try:
        while os.read(terminal, 4096):
            pass
    except OSError:
        pass
    os.close(terminal)
    if process.stdout:
        process.stdout.close()
    return process.wait(timeout=120)


def read_pipe(reader, process):
    """What comes through the pipe until its writer has come and gone, or the program ended
    without opening it."""
    chunks = []
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        ready, _, _ = select.select([reader], [], [], 1)
        if ready:
            chunk = os.read(reader, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        elif process.poll() is not None:
            break
    os.close(reader)
    return b"".join(chunks)


def without_leftovers(directory):
    """The folder's entries but the temporary files a save killed while writing may leave
    (the next save there removes them)."""
    return sorted(name for name in os.listdir(directory)
                  if not re.fullmatch(r"\.trellion-[0-9a-f]{16}\.part", name))


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def ctl(*arguments):
    subprocess.run([CTL] + list(arguments), check=True, timeout=60)


def validate(document):
    import jsonschema
    jsonschema.validate(document, SCHEMA, cls=jsonschema.Draft202012Validator)


def expected_hosts():
    hosts = dict(EXPECTED)
    hosts["198.51.100.20"] = (client_mac(), LOCAL, None, None, None, "local")
    return hosts


class TestLabScan(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # .14 is away for the first sweeps and comes back for the comparison.
        ctl("host-down", "198.51.100.14")

    def sweep_json(self, *arguments):
        status, output, errors = scan("--format", "json", *arguments)
        self.assertEqual((status, errors), (0, ""))
        document = json.loads(output)
        validate(document)
        return document

    def test_json_lists_every_host_with_vendor_and_each_name_source(self):
        document = self.sweep_json()
        self.assertEqual(document["path"], PATH)
        # Automatic range: the /24 of lan0, as the window takes it.
        self.assertEqual(document["range"], {"first": "198.51.100.1", "last": "198.51.100.255"})
        found = {}
        for host in document["hosts"]:
            names = host["names"]
            found[host["address"]] = (host["mac"], host["vendor"], names["dns"], names["mdns"],
                                      names["netbios"], host["role"])
        expected = expected_hosts()
        del expected["198.51.100.14"]
        self.assertEqual(found, expected)
        addresses = [host["address"] for host in document["hosts"]]
        self.assertEqual(addresses, sorted(addresses, key=lambda a: tuple(map(int, a.split(".")))))
        shown = {host["address"]: (host["name"], host["name_source"]) for host in document["hosts"]}
        self.assertEqual(shown["198.51.100.7"], ("files.lab.test", "dns"))
        self.assertEqual(shown["198.51.100.8"], ("camera.local", "mdns"))
        self.assertEqual(shown["198.51.100.9"], ("NASBOX", "netbios"))
        self.assertEqual(shown["198.51.100.20"], ("Labclient", "local"))
        self.assertEqual(shown["198.51.100.10"], (None, None))

    def test_csv_and_table_show_the_first_name_and_its_source(self):
        status, output, errors = scan("--format", "csv", "198.51.100.0/24")
        self.assertEqual((status, errors), (0, ""))
        rows = list(csv.DictReader(io.StringIO(output.decode())))
        self.assertEqual(list(rows[0].keys()),
                         ["address", "mac", "vendor", "name", "name_source", "role", "status"])
        by_address = {row["address"]: row for row in rows}
        expected = expected_hosts()
        del expected["198.51.100.14"]
        self.assertEqual(set(by_address), set(expected))
        for address, (mac, vendor, dns, mdns, netbios, role) in expected.items():
            row = by_address[address]
            self.assertEqual((row["mac"], row["vendor"], row["role"], row["status"]),
                             (mac, vendor or "", role or "", ""))
        self.assertEqual(by_address["198.51.100.10"]["vendor"], "Cisco Systems, Inc")
        self.assertEqual((by_address["198.51.100.9"]["name"], by_address["198.51.100.9"]["name_source"]),
                         ("NASBOX", "netbios"))

        status, output, errors = scan("198.51.100.7-198.51.100.9")
        self.assertEqual((status, errors), (0, ""))
        lines = output.decode().splitlines()
        self.assertEqual(lines[0].split(), ["ADDRESS", "MAC", "VENDOR", "NAME", "FROM", "ROLE"])
        self.assertEqual([line.split()[0] for line in lines[1:]],
                         ["198.51.100.7", "198.51.100.8", "198.51.100.9"])
        column = lines[0].index("FROM")
        self.assertEqual([line[column:].split()[0] for line in lines[1:]], ["dns", "mdns", "netbios"])

    def test_window_report_formats(self):
        for name in ("html", "txt", "xml"):
            status, output, errors = scan("--format", name, "198.51.100.1-198.51.100.12")
            self.assertEqual((status, errors), (0, ""), name)
            self.assertIn(b"198.51.100.11", output, name)
            self.assertNotIn(b"Cisco", output, name)  # the window's formats have no vendors
        root = ElementTree.fromstring(output.replace(b"\r\n", b"\n"))
        self.assertEqual(root.tag, "network_host_list")
        self.assertEqual([host.find("ipaddress").text for host in root],
                         ["198.51.100.1", "198.51.100.7", "198.51.100.8", "198.51.100.9",
                          "198.51.100.10", "198.51.100.11", "198.51.100.12"])
        self.assertEqual(root[0].find("hostname").text, "Gateway.lab.test")
        self.assertEqual(root[0].find("description").text, "This is Your Router/Modem")

    def test_output_file_and_standard_output_agree(self):
        directory = os.environ.get("TMPDIR", "/tmp")
        path = os.path.join(directory, f"scan-{os.getpid()}.txt")
        status, output, errors = scan("--format", "txt", "--output", path, "198.51.100.7")
        self.assertEqual((status, output, errors), (0, b"", ""))
        with open(path, "rb") as file:
            written = file.read()
        os.unlink(path)
        self.assertIn(b"Host IP Address: 198.51.100.7\r\n", written)

    def test_output_file_on_a_full_disk_keeps_the_older_one(self):
        # A file size limit stands in for the full disk: writes beyond it fail (EFBIG).
        directory = tempfile.mkdtemp(dir=os.environ.get("TMPDIR", "/tmp"))
        try:
            path = os.path.join(directory, "sweep.json")
            status, _, errors = scan("--format", "json", "--output", path, "198.51.100.1-198.51.100.40")
            self.assertEqual((status, errors), (0, ""))
            before = read_bytes(path)
            self.assertGreater(len(before), 1024)

            def small_disk():
                resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

            argv = [SCAN] + (["--helper", HELPER] if HELPER else []) + ["--no-record"]
            run = subprocess.run(argv + ["--format", "json", "--compare", path, "--output", path,
                                         "198.51.100.1-198.51.100.40"],
                                 capture_output=True, timeout=120, preexec_fn=small_disk)
            self.assertEqual(run.returncode, 1, run.stderr)
            self.assertRegex(run.stderr.decode(), r"^trellion-scan: The output could not be written "
                                                  r"\(File too large\)\.\n$")
            self.assertEqual(read_bytes(path), before)
            self.assertEqual(os.listdir(directory), ["sweep.json"])
            # Without the limit it takes the older one's place, compared with it.
            status, output, errors = scan("--format", "json", "--compare", path, "--output", path,
                                          "198.51.100.1-198.51.100.40")
            self.assertEqual((status, output, errors), (0, b"", ""))
            document = json.loads(read_bytes(path))
            validate(document)
            self.assertEqual(document["compared_with"], path)
            self.assertEqual(os.listdir(directory), ["sweep.json"])
        finally:
            shutil.rmtree(directory)

    def test_output_file_is_untouched_until_the_sweep_ends(self):
        # Interrupted while the sweep runs, by a key or by a signal: nothing was made, nothing
        # changed. (Should the signal arrive only once the sweep has ended, the output is whole.)
        for interrupt, older in ((signal.SIGINT, None), (signal.SIGTERM, b"the older sweep\n")):
            with self.subTest(signal=interrupt.name, older=older is not None):
                directory = tempfile.mkdtemp(dir=os.environ.get("TMPDIR", "/tmp"))
                try:
                    path = os.path.join(directory, "sweep.json")
                    if older:
                        with open(path, "wb") as file:
                            file.write(older)
                    process, terminal = start_scan_with_terminal("--format", "json", "--output", path,
                                                                 "198.51.100.1-198.51.100.254")
                    seen = sweep_is_running(terminal)
                    sweeping = seen is not None and stopped_while_sweeping(process, terminal, seen)
                    entries = os.listdir(directory)
                    process.send_signal(interrupt)
                    process.send_signal(signal.SIGCONT)
                    status = end(process, terminal)
                    self.assertIsNotNone(seen, "no progress line")
                    expected = ["sweep.json"] if older else []
                    if sweeping:
                        self.assertEqual(entries, expected)
                        self.assertEqual(status, -interrupt)
                        self.assertEqual(os.listdir(directory), expected)
                        if older:
                            self.assertEqual(read_bytes(path), older)
                    elif status == -interrupt:
                        # Ended while writing: the older file as it was (or no file), or the
                        # whole new one.
                        self.assertIn(without_leftovers(directory), ([], ["sweep.json"]))
                        if os.path.exists(path) and read_bytes(path) != older:
                            json.loads(read_bytes(path))
                    else:
                        self.assertEqual(status, 0)
                        json.loads(read_bytes(path))
                finally:
                    shutil.rmtree(directory)

    def test_output_to_a_pipe_terminal_or_standard_output_is_written_in_place(self):
        directory = tempfile.mkdtemp(dir=os.environ.get("TMPDIR", "/tmp"))
        try:
            # A pipe is opened only after the sweep, so its reader need not be there before.
            fifo = os.path.join(directory, "fifo")
            os.mkfifo(fifo)
            process, terminal = start_scan_with_terminal("--format", "csv", "--output", fifo,
                                                         "198.51.100.1-198.51.100.254")
            try:
                self.assertIsNotNone(sweep_is_running(terminal), "no sweep before the pipe's reader came")
                written = read_pipe(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK), process)
            finally:
                process.kill()
                end(process, terminal)
            self.assertIn(b"198.51.100.7,02-00-C6-33-64-07,", written)
            self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

            # Standard output, to a pipe and appended to a file it was sent to.
            status, output, errors = scan("--format", "csv", "--output", "/dev/stdout", "198.51.100.7")
            self.assertEqual((status, errors), (0, ""))
            self.assertRegex(output.decode(), r"^address,mac,.*\n198\.51\.100\.7,02-00-C6-33-64-07,")
            log = os.path.join(directory, "log")
            with open(log, "wb") as file:
                file.write(b"earlier lines\n")
            with open(log, "ab") as file:
                argv = [SCAN] + (["--helper", HELPER] if HELPER else []) + ["--no-record"]
                run = subprocess.run(argv + ["--format", "csv", "--output", "/dev/stdout", "198.51.100.7"],
                                     stdout=file, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual((run.returncode, run.stderr), (0, b""))
            self.assertRegex(read_bytes(log).decode(), r"^earlier lines\naddress,mac,.*\n198\.51\.100\.7,")

            # A terminal.
            leader, follower = pty.openpty()
            run = subprocess.run(argv + ["--format", "csv", "--output", os.ttyname(follower),
                                         "198.51.100.7"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=120)
            os.close(follower)
            shown = os.read(leader, 65536)
            os.close(leader)
            self.assertEqual((run.returncode, run.stdout, run.stderr), (0, b"", b""))
            self.assertIn(b"198.51.100.7,02-00-C6-33-64-07,", shown)
        finally:
            shutil.rmtree(directory)

    def test_output_never_goes_through_another_users_link(self):
        if os.geteuid() != 0:
            self.skipTest("another user's link is made only as root")
        directory = tempfile.mkdtemp()
        try:
            home = os.path.join(directory, "home")
            shared = os.path.join(directory, "shared")
            os.mkdir(home, 0o700)
            os.mkdir(shared)
            os.chmod(shared, 0o777)
            precious = os.path.join(home, "precious")
            with open(precious, "wb") as file:
                file.write(b"the user's own\n")
            os.chmod(precious, 0o600)
            path = os.path.join(shared, "sweep.json")

            def plant():
                os.symlink(precious, path)
                os.lchown(path, 65534, 65534)

            # Planted before the run: refused before the sweep.
            plant()
            status, output, errors = scan("--format", "json", "--output", path, "198.51.100.7")
            self.assertEqual((status, output), (2, b""))
            self.assertRegex(errors, r"^trellion-scan: The output file .* cannot be written "
                                     r"\(Permission denied\)\.\n$")
            self.assertEqual(read_bytes(precious), b"the user's own\n")
            os.unlink(path)

            # Planted while the sweep runs: refused when the output is written.
            process, terminal = start_scan_with_terminal("--format", "json", "--output", path,
                                                         "198.51.100.1-198.51.100.254")
            seen = sweep_is_running(terminal)
            sweeping = seen is not None and stopped_while_sweeping(process, terminal, seen)
            if sweeping:
                plant()
            process.send_signal(signal.SIGCONT)
            status = end(process, terminal)
            self.assertIsNotNone(seen, "no progress line")
            if not sweeping:
                self.skipTest("the sweep ended before the link could be planted")
            self.assertEqual(status, 1)
            self.assertEqual(read_bytes(precious), b"the user's own\n")
            self.assertTrue(os.path.islink(path))
        finally:
            shutil.rmtree(directory)

    def test_no_names(self):
        document = self.sweep_json("--no-names", "198.51.100.7-198.51.100.9")
        self.assertEqual([(h["names"], h["name"]) for h in document["hosts"]],
                         [({"dns": None, "mdns": None, "netbios": None}, None)] * 3)

    def test_progress_only_on_a_terminal(self):
        status, output, errors = scan("--format", "csv", "198.51.100.1-198.51.100.40",
                                      stderr_terminal=True)
        self.assertEqual(status, 0)
        self.assertRegex(errors, r"asked \d+/40  found \d+")
        self.assertRegex(errors, r"\d+ hosts answered in 198\.51\.100\.1-198\.51\.100\.40, "
                                 rf"[0-9.]+ s, {PATH} path\.")
        self.assertNotIn(b"asked", output)
        status, output, errors = scan("-q", "198.51.100.1-198.51.100.40", stderr_terminal=True)
        self.assertEqual((status, errors), (0, ""))

    def test_exit_statuses_and_their_sentences(self):
        cases = [
            (["10.0.0.0/15"], 2, r"10\.0\.0\.0/15 is wider than a /16"),
            (["10.0.0.0/16"], 3, r"No network adapter of this machine holds all of "
                                 r"10\.0\.0\.1-10\.0\.255\.254; a range wider than a /24 must"),
            (["198.51.100.0/23"], 3, r"No network adapter of this machine holds all of"),
            (["--format", "yaml"], 2, r"'yaml' is not an output format"),
            (["--compare", "/nonexistent/old.json"], 2, r"cannot be read"),
            (["--compare", "/dev/zero"], 2, r"/dev/zero holds more than 4 MiB"),
            (["--output", "/nonexistent/new.json"], 2, r"cannot be written"),
            (["192.0.2.0/24"], 3, r"No network adapter of this machine is on 192\.0\.2\.1-"),
            (["--path", "helper", "--helper", "/nonexistent/trellion-arp-helper"], 3,
             r"No ARP helper program can be started at /nonexistent/trellion-arp-helper"),
        ]
        if PATH != "raw":
            cases.append((["--path", "raw"], 3, r"needs CAP_NET_RAW"))
        if PLAIN_HELPER:
            cases.append((["--path", "helper", "--helper", PLAIN_HELPER], 3,
                          r"holds no right to send ARP requests \(grant it once with: sudo setcap"))
        if NOSUID_HELPER:
            cases.append((["--path", "helper", "--helper", NOSUID_HELPER], 3,
                          r"lies on a file system mounted nosuid, where its right to send ARP "
                          r"requests has no effect"))
        for arguments, expected_status, sentence in cases:
            status, output, errors = scan(*arguments)
            self.assertEqual(status, expected_status, arguments)
            self.assertEqual(output, b"", arguments)
            self.assertEqual(len(errors.splitlines()), 1, errors)
            self.assertRegex(errors, r"^trellion-scan: .*" + sentence + r".*\.\n$")
        if os.geteuid() == 0:
            # A machine without a usable adapter: a network namespace holding only lo.
            run = subprocess.run(["unshare", "--net", "--", SCAN], capture_output=True, timeout=60)
            self.assertEqual(run.returncode, 3)
            self.assertRegex(run.stderr.decode(), r"^trellion-scan: No usable network adapter "
                                                  r"was found.*\.\n$")

    def test_busy_helper_is_called_busy(self):
        if not HELPER:
            self.skipTest("no granted helper")
        # Granted helpers that greeted hold this user's slots until their input ends.
        holders = []
        try:
            for _ in range(2):
                ours, theirs = socket.socketpair()
                process = subprocess.Popen([HELPER], stdin=theirs, stdout=theirs, env={})
                theirs.close()
                holders.append((process, ours))
                ours.settimeout(30)
                self.assertTrue(ours.recv(64))  # its hello: it serves now
            status, output, errors = scan("--path", "helper", "198.51.100.7")
            self.assertEqual((status, output), (3, b""))
            self.assertRegex(errors, r"^trellion-scan: The ARP helper .* holds its right but is "
                                     r"busy: .*--path kernel\.\n$")
        finally:
            for process, ours in holders:
                ours.close()
                process.wait(timeout=60)

    def test_z_compare_marks_new_gone_and_changed(self):
        # Last: it changes the lab.
        if PATH == "kernel":
            self.skipTest("the kernel believes its REACHABLE entry for a host that left")
        before = self.sweep_json("198.51.100.1-198.51.100.40")
        directory = os.environ.get("TMPDIR", "/tmp")
        previous = os.path.join(directory, f"before-{os.getpid()}.json")
        with open(previous, "w") as file:
            json.dump(before, file)
        ctl("host-down", "198.51.100.13")
        ctl("host-up", "198.51.100.14")
        ctl("set-mac", "198.51.100.12", "00:00:0c:aa:bb:cc")
        try:
            after = self.sweep_json("--compare", previous, "198.51.100.1-198.51.100.40")
            status = {host["address"]: host["status"] for host in after["hosts"]}
            self.assertEqual(status.pop("198.51.100.14"), "new")
            self.assertEqual(status.pop("198.51.100.13"), "gone")
            self.assertEqual(status.pop("198.51.100.12"), "changed")
            self.assertEqual(set(status.values()), {"unchanged"})
            changed = next(h for h in after["hosts"] if h["address"] == "198.51.100.12")
            self.assertEqual((changed["mac"], changed["vendor"], changed["previous_mac"]),
                             ("00-00-0C-AA-BB-CC", "Cisco Systems, Inc", lab_mac(12)))
            self.assertEqual(after["compared_with"], previous)

            _, output, _ = scan("--compare", previous, "--format", "csv", "198.51.100.1-198.51.100.40")
            rows = {row["address"]: row["status"] for row in csv.DictReader(io.StringIO(output.decode()))}
            self.assertEqual((rows["198.51.100.12"], rows["198.51.100.13"], rows["198.51.100.14"]),
                             ("changed", "gone", "new"))
            _, output, _ = scan("--compare", previous, "198.51.100.12-198.51.100.14")
            lines = output.decode().splitlines()
            self.assertEqual(lines[0].split()[-1], "STATUS")
            self.assertIn(f"changed (was {lab_mac(12)})", lines[1])
            self.assertTrue(lines[2].endswith("gone") and lines[3].endswith("new"), lines)
            _, output, _ = scan("--compare", previous, "--format", "txt", "198.51.100.13-198.51.100.14")
            self.assertIn(b"Description: Gone since the previous sweep\r\n", output)
            self.assertIn(b"Description: New since the previous sweep\r\n", output)
        finally:
            ctl("set-mac", "198.51.100.12", "02:00:c6:33:64:0c")
            ctl("host-up", "198.51.100.13")
            os.unlink(previous)


def main():
    global SCAN, SCHEMA
    if not inside_lab():
        print("test_lab_scan: not inside the lab; skipped", file=sys.stderr)
        return 77
    SCAN = sys.argv[1]
    with open(sys.argv[2]) as file:
        SCHEMA = json.load(file)
    print(f"test_lab_scan: {PATH} path")
    return run_tests()


if __name__ == "__main__":
    sys.exit(main())
