#!/usr/bin/env python3
"""trellion-scan over a range wider than a /24, on the lab's benchmarking network.

  test_lab_wide_scan.py TRELLION_SCAN RANGE RATE

Run by tests/lab/lab.sh with --wide N: one responder answers for N addresses spread over
198.18.0.0/16 (a few 300 ms late, a few only to a repeated request), listed in
$TRELLION_LAB_WIDE_HOSTS. As root (raw path) every listed host inside RANGE is found with its
MAC, and lan2 sends at most three requests per address; as nobody the sweep is refused with
exit status 3 and one sentence. Exit 77 outside such a lab.
"""
import csv
import io
import ipaddress
import os
import re
import subprocess
import sys
import unittest

from lab_support import run_tests, run_with_terminal

SCAN = ""
RANGE = ""
RATE = ""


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

    @unittest.skipUnless(os.geteuid() == 0, "the raw path needs root")
    def test_every_host_found_at_most_three_asks(self):
        expected, count = self.expected_hosts()
        with open(os.environ["TRELLION_LAB_WIDE_HOSTS"]) as file:
            modes = file.read()
        self.assertIn(" late300\n", modes)
        self.assertIn(" second\n", modes)
        sent_before = lan2_sent()
        status, output, errors = scan_on_terminal("--no-names", "-f", "csv", "--rate", RATE,
                                                  RANGE)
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
        # Every address asked at least once and at most three times; repeats only to the
        # silent ones: the hosts that answer cost about one request each.
        silent = count - len(expected)
        self.assertGreaterEqual(sent, count - 1)
        self.assertLessEqual(sent, 3 * silent + 2 * len(expected) + 10)
        self.assertRegex(errors, r"asked \d+/%d  found \d+  [0-9.]+ s  about \d+ s left" % count)
        self.assertRegex(errors, r"%d hosts answered in .*, raw path\." % len(expected))
        print(f"{RANGE}: {len(found)} hosts, {sent} frames sent for {count} addresses",
              file=sys.stderr)

    @unittest.skipIf(os.geteuid() == 0, "root may use the raw path")
    def test_refused_without_the_raw_path(self):
        for extra in ([], ["--path", "kernel"]):
            run = subprocess.run([SCAN, "--no-record", "--no-names", *extra, RANGE], capture_output=True,
                                 timeout=60)
            self.assertEqual(run.returncode, 3, extra)
            self.assertEqual(run.stdout, b"")
            self.assertEqual(run.stderr.decode(),
                             "trellion-scan: A range wider than a /24 currently needs the raw "
                             "ARP path: run trellion-scan as root (or with CAP_NET_RAW), or "
                             "sweep at most a /24.\n")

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
    SCAN, RANGE, RATE = sys.argv[1:4]
    return run_tests()


if __name__ == "__main__":
    sys.exit(main())
