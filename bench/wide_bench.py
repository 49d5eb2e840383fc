#!/usr/bin/env python3
"""One round of the wide-sweep benchmark, run by bench/wide_bench.sh as root on the client of a
lab built with --wide (one responder for many addresses of 198.18.0.0/16 behind lan2).

For each range and rate: trellion-scan (raw path, no names) and arp-scan, one after the other,
with the same interval between requests. Prints per run: wall time, hosts found of hosts
present, peak memory, peak threads, CPU time and frames sent per address (lan2's counter).
"""
import ipaddress
import os
import subprocess
import sys
import threading
import time

REST_SECONDS = 3.2  # the `second` responders count requests per asker over 3 s


def present_in(first, last):
    hosts = set()
    with open(os.environ["TRELLION_LAB_WIDE_HOSTS"]) as file:
        for line in file:
            address = line.split()[0]
            if first <= ipaddress.ip_address(address) <= last:
                hosts.add(address)
    return hosts


def sent_frames():
    with open("/sys/class/net/lan2/statistics/tx_packets") as file:
        return int(file.read())


def run(argv):
    """(wall s, output, peak RSS kB, peak threads, CPU s) of one program run."""
    before = sent_frames()
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", "/tmp/wide-bench-time",
                                *argv], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    peak_threads = [0]

    def watch():
        # /usr/bin/time's child is the program; its task list gives the threads.
        while process.poll() is None:
            try:
                children = open(f"/proc/{process.pid}/task/{process.pid}/children").read().split()
                for child in children:
                    threads = len(os.listdir(f"/proc/{child}/task"))
                    peak_threads[0] = max(peak_threads[0], threads)
            except OSError:
                pass
            time.sleep(0.01)

    watcher = threading.Thread(target=watch)
    watcher.start()
    output = process.stdout.read().decode()
    process.wait()
    wall = time.monotonic() - start
    watcher.join()
    rss, user, system = open("/tmp/wide-bench-time").read().split()[-3:]
    return wall, output, int(rss), peak_threads[0], float(user) + float(system), sent_frames() - before


def main():
    scan, ranges, rates = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
    print("| range | tool | rate (requests/s) | wall s | found / present | peak RSS MB | threads | CPU s | frames / address |")
    print("|---|---|---|---|---|---|---|---|---|")
    for text in ranges:
        network = ipaddress.ip_network(text)
        first, last = network.network_address + 1, network.broadcast_address - 1
        count = int(last) - int(first) + 1
        present = present_in(first, last)
        for rate in rates:
            tools = {
                "trellion-scan": [scan, "-q", "--no-names", "-f", "csv"] +
                                 ([] if rate == "default" else ["--rate", rate]) + [text],
                "arp-scan": ["arp-scan", "--interface=lan2", "--quiet", "--plain"] +
                            ([] if rate == "default" else [f"--interval={1000000 // int(rate)}u"]) +
                            [text],
            }
            for tool, argv in tools.items():
                time.sleep(REST_SECONDS)
                wall, output, rss, threads, cpu, frames = run(argv)
                if tool == "trellion-scan":
                    found = {line.split(",")[0] for line in output.splitlines()[1:]}
                else:
                    found = {line.split()[0] for line in output.splitlines() if line.strip()}
                found &= present  # the client's own address is no host of the responder
                shown_rate = rate if rate != "default" else ("250" if tool == "trellion-scan" else "default (256 kbit/s)")
                print(f"| /{network.prefixlen} | {tool} | {shown_rate} | {wall:.1f} | {len(found)} / {len(present)} | "
                      f"{rss / 1024:.1f} | {threads} | {cpu:.2f} | {frames / count:.2f} |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
