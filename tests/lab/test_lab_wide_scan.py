#!/usr/bin/env python3
"""trellion-scan over a range wider than a /24, on the lab's benchmarking network.

  test_lab_wide_scan.py TRELLION_SCAN RANGE RATE raw|helper|kernel

Run by tests/lab/lab.sh with --wide N: one responder answers for N addresses spread over
198.18.0.0/16 (a few 300 ms late, a few only to a repeated request), listed in
$TRELLION_LAB_WIDE_HOSTS. Every listed host inside RANGE is found with its MAC:
  raw     as root; lan2 sends at most two requests per address, one to a host that answers
          at once.
  helper  as nobody through the helper copy of tests/lab/run_with_helper.sh; the same bound.
  kernel  run as root, trellion-scan as nobody on the kernel path: the entries on lan2 in the
          neighbour table never pass the sweep's bound, the gateway's entry, kept in use,
          survives, and the kernel logs no neighbour table overflow.
Exit 77 outside such a lab.
"""
import csv
import io
import ipaddress
import os
import re
import subprocess
import socket
import sys
import threading
import time
import unittest

from lab_support import run_tests, run_with_terminal

SCAN = ""
RANGE = ""
RATE = ""
MODE = ""
GATEWAY = "198.51.100.1"
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def addresses_of(text):
    if "/" in text:
        network = ipaddress.ip_network(text, strict=False)
        return network.network_address + 1, network.broadcast_address - 1
    first, last = text.split("-")
    return ipaddress.ip_address(first), ipaddress.ip_address(last)


def lan2_sent():
    with open("/sys/class/net/lan2/statistics/tx_packets") as file:
        return int(file.read())


def scan_on_terminal(*arguments):
    """(status, stdout bytes, stderr text) with standard error on a terminal."""
    return run_with_terminal([SCAN, "--no-record", *arguments], timeout=600)


def send_datagram(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        try:
            sender.sendto(b"x", (address, 9))
        except OSError:
            pass


def neighbour_state(address, device):
    """The state ip -s neigh shows for the entry, or None without one."""
    shown = subprocess.run(["ip", "-s", "-4", "neigh", "show", address, "dev", device],
                           capture_output=True, text=True).stdout.split()
    return shown[-1] if shown else None


def lan2_entries():
    return [line for line in subprocess.run(["ip", "-4", "neigh", "show", "dev", "lan2"],
                                            capture_output=True, text=True).stdout.splitlines() if line]


def entry_bound():
    """The sweep's bound on its own entries, as the kernel path reads the machine's limits (a
    network namespace other than the first shows none: the kernel's defaults)."""
    def read(name):
        defaults = {"gc_thresh1": 128, "gc_thresh2": 512, "gc_thresh3": 1024}
        try:
            with open(f"/proc/sys/net/ipv4/neigh/default/{name}") as file:
                return int(file.read())
        except OSError:
            return defaults[name]
    below = min(read("gc_thresh2"), read("gc_thresh3"))
    return max(below // 4, min(read("gc_thresh1") + 8, below // 2), 8)


def overflow_lines():
    """Lines of the kernel log on a full neighbour table; None when the log cannot be read."""
    log = subprocess.run(["dmesg"], capture_output=True, text=True)
    if log.returncode != 0:
        return None
    return sum("table overflow" in line for line in log.stdout.splitlines())


def table_statistics():
    """The machine's neighbour table counters (every CPU's row summed): forced collections and
    refused entries, the latter counted on every overflow whether the log shows it or not. None
    where they are not shown (the kernel shows them in the first network namespace only)."""
    try:
        with open("/proc/net/stat/arp_cache") as file:
            rows = [line.split() for line in file]
    except OSError:
        return None
    columns = rows[0]
    sums = [sum(int(row[i], 16) for row in rows[1:]) for i in range(len(columns))]
    return {name: sums[columns.index(name)] for name in ("forced_gc_runs", "table_fulls")}


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


class Repeating:
    def __init__(self, period, action):
        self.period, self.action = period, action
        self.ending = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        while not self.ending.is_set():
            self.action()
            self.ending.wait(self.period)

    def start(self):
        self.thread.start()

    def stop(self):
        self.ending.set()
        self.thread.join()


class TestLabWideScan(unittest.TestCase):
    def expected_hosts(self):
        first, last = addresses_of(RANGE)
        hosts = {}
        with open(os.environ["TRELLION_LAB_WIDE_HOSTS"]) as file:
            for line in file:
                address, mac, _ = line.split()
                if first <= ipaddress.ip_address(address) <= last:
                    hosts[address] = mac.upper().replace(":", "-")
        # The client's own address on lan2 is listed as the window lists it.
        if first <= ipaddress.ip_address("198.18.0.20") <= last:
            hosts["198.18.0.20"] = "02-00-C6-12-00-14"
        return hosts, int(last) - int(first) + 1

    def path_arguments(self):
        if MODE == "helper":
            return ["--path", "helper", "--helper", os.environ["TRELLION_TEST_ARP_HELPER"]]
        return ["--path", "raw"]

    def test_every_host_found_at_most_two_asks(self):
        if MODE == "kernel":
            self.skipTest("the kernel path asks as its mcast_solicit says")
        expected, count = self.expected_hosts()
        with open(os.environ["TRELLION_LAB_WIDE_HOSTS"]) as file:
            modes = file.read()
        self.assertIn(" late300\n", modes)
        self.assertIn(" second\n", modes)
        sent_before = lan2_sent()
        status, output, errors = scan_on_terminal("--no-names", "-f", "csv", "--rate", RATE,
                                                  *self.path_arguments(), RANGE)
        sent = lan2_sent() - sent_before
        self.assertEqual(status, 0, errors)
        rows = list(csv.DictReader(io.StringIO(output.decode())))
        found = {row["address"]: row["mac"] for row in rows}
        missing = sorted(set(expected) - set(found), key=ipaddress.ip_address)
        self.assertEqual(missing, [], f"{len(missing)} of {len(expected)} hosts not found")
        self.assertEqual(found, expected)
        # Rows in address order.
        addresses = [ipaddress.ip_address(row["address"]) for row in rows]
        self.assertEqual(addresses, sorted(addresses))
        # Every address asked at least once and at most twice; repeats only to the silent ones
        # (and the late and repeat-only hosts): the hosts that answer at once cost one request
        # each. The few frames beyond are the kernel's own on lan2.
        silent = count - len(expected)
        late = sum(1 for line in modes.splitlines() if line.split()[0] in expected and
                   line.split()[2] in ("late300", "second"))
        self.assertGreaterEqual(sent, count - 1)
        self.assertLessEqual(sent, 2 * silent + 2 * late + (len(expected) - late) + 10)
        self.assertRegex(errors, r"asked \d+/%d  found \d+  [0-9.]+ s  about \d+ s left" % count)
        self.assertRegex(errors, r"%d hosts answered in .*, %s path\." % (len(expected), MODE))
        print(f"{RANGE}: {len(found)} hosts, {sent} frames sent for {count} addresses",
              file=sys.stderr)

    def test_kernel_path_keeps_the_neighbour_table(self):
        if MODE != "kernel":
            self.skipTest("the kernel path's own test")
        expected, _ = self.expected_hosts()
        bound = entry_bound()
        overflows_before = overflow_lines()
        statistics_before = table_statistics()
        # The user's traffic to the gateway keeps its entry in use, as a browsing user does.
        keeper = Repeating(0.5, lambda: send_datagram(GATEWAY))
        keeper.start()
        self.assertTrue(wait_for(lambda: neighbour_state(GATEWAY, "lan0") == "REACHABLE", 10),
                        neighbour_state(GATEWAY, "lan0"))
        most = [0]
        sampler = Repeating(0.1, lambda: most.__setitem__(0, max(most[0], len(lan2_entries()))))
        sampler.start()
        run = subprocess.run(NOBODY + [SCAN, "--no-record", "--no-names", "-f", "csv", "--rate", RATE,
                                       "--path", "kernel", RANGE], capture_output=True, timeout=900)
        sampler.stop()
        keeper.stop()
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        found = {row["address"]: row["mac"] for row in csv.DictReader(io.StringIO(run.stdout.decode()))}
        self.assertEqual(found, expected)
        self.assertLessEqual(most[0], bound, "entries on lan2 at once")
        gateway = neighbour_state(GATEWAY, "lan0")
        self.assertIn(gateway, ("REACHABLE", "STALE", "DELAY", "PROBE", "PERMANENT"))
        overflows_after = overflow_lines()
        statistics = None
        if statistics_before is not None:
            statistics = {name: value - statistics_before[name] for name, value in table_statistics().items()}
            self.assertEqual(statistics["table_fulls"], 0)
        if overflows_before is None or overflows_after is None:
            print("the kernel log cannot be read here: its overflow line is not checked", file=sys.stderr)
        else:
            self.assertEqual(overflows_after, overflows_before)
        print(f"kernel path, {RANGE}: {len(found)} hosts, at most {most[0]} entries on lan2 "
              f"(bound {bound}), gateway {gateway}, {overflows_after} overflow lines in the kernel log, "
              f"during the sweep {statistics}",
              file=sys.stderr)

    def test_range_outside_the_adapter_network(self):
        run = subprocess.run([SCAN, "--no-record", "--no-names", "198.19.0.0/22"], capture_output=True,
                             timeout=60)
        self.assertEqual(run.returncode, 3)
        self.assertRegex(run.stderr.decode(), r"No network adapter of this machine holds all of "
                                              r"198\.19\.0\.1-198\.19\.3\.254")


def main():
    global SCAN, RANGE, RATE
    if os.environ.get("TRELLION_LAB") != "1" or not os.environ.get("TRELLION_LAB_WIDE_HOSTS"):
        print("test_lab_wide_scan: not inside a lab with --wide; skipped", file=sys.stderr)
        return 77
    global MODE
    SCAN, RANGE, RATE, MODE = sys.argv[1:5]
    if MODE == "raw" and os.geteuid() != 0 or MODE == "helper" and not os.environ.get("TRELLION_TEST_ARP_HELPER"):
        print(f"test_lab_wide_scan: the {MODE} path cannot be used here; skipped", file=sys.stderr)
        return 77
    return run_tests()


if __name__ == "__main__":
    sys.exit(main())
