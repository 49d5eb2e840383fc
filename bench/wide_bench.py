#!/usr/bin/env python3
"""One round of the wide-sweep benchmark, run by bench/wide_bench.sh as root on the client of a
lab built with --wide (one responder for many addresses of 198.18.0.0/16 behind lan2).

For each range and rate: trellion-scan (no names) on its three paths (raw as root, the helper
as nobody, the kernel's), arp-scan and nmap (-sn -PR), one after the other, the peers at their
defaults and at trellion-scan's rate; a plan item may name the tools it runs (raw, helper,
kernel, arp-scan, nmap). Prints per run: wall time, hosts found of hosts present,
peak memory, peak threads (all processes of the run together: trellion-scan and its helper),
CPU time (the same) and frames sent per address (lan2's counter). Run by run_with_helper.sh
--as-root, which leaves a helper copy with its capability in TRELLION_TEST_ARP_HELPER.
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

    def descendants(pid):
        try:
            children = open(f"/proc/{pid}/task/{pid}/children").read().split()
        except OSError:
            return []
        found = []
        for child in children:
            found.append(child)
            found.extend(descendants(child))
        return found

    def watch():
        # Below /usr/bin/time: the program and its helper, if any; their task lists give
        # the threads.
        while process.poll() is None:
            threads = 0
            for child in descendants(process.pid):
                try:
                    threads += len(os.listdir(f"/proc/{child}/task"))
                except OSError:
                    pass
            peak_threads[0] = max(peak_threads[0], threads)
            time.sleep(0.01)

    watcher = threading.Thread(target=watch)
    watcher.start()
    output = process.stdout.read().decode()
    process.wait()
    wall = time.monotonic() - start
    watcher.join()
    rss, user, system = open("/tmp/wide-bench-time").read().split()[-3:]
    return wall, output, int(rss), peak_threads[0], float(user) + float(system), sent_frames() - before


NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
TOOLS = {"raw": "trellion-scan raw", "helper": "trellion-scan helper", "kernel": "trellion-scan kernel",
         "arp-scan": "arp-scan", "nmap": "nmap"}


def tools_for(scan, text, rate):
    """(tool, shown rate, argv) of every run of one range at one rate. "default": the peers at
    their own defaults (trellion-scan's default is 250, run as a rate of its own)."""
    same = rate != "default"
    ours = [scan, "-q", "--no-record", "--no-names", "-f", "csv", "--rate", rate]
    runs = []
    if same:
        runs += [
            ("trellion-scan raw (root)", rate, ours + ["--path", "raw", text]),
            ("trellion-scan helper (nobody)", rate,
             NOBODY + ours + ["--path", "helper", "--helper", os.environ["TRELLION_TEST_ARP_HELPER"], text]),
            ("trellion-scan kernel (root)", rate, ours + ["--path", "kernel", text]),
        ]
    runs += [
        ("arp-scan", rate if same else "default (256 kbit/s)",
         ["arp-scan", "--interface=lan2", "--quiet", "--plain"] +
         ([f"--interval={1000000 // int(rate)}u"] if same else []) + [text]),
        ("nmap -sn -PR", rate if same else "default",
         ["nmap", "-n", "-sn", "-PR", "-e", "lan2"] + (["--max-rate", rate] if same else []) + [text]),
    ]
    return runs


def found_in(tool, output):
    if tool.startswith("trellion-scan"):
        return {line.split(",")[0] for line in output.splitlines()[1:]}
    if tool.startswith("nmap"):
        return {line.split()[-1] for line in output.splitlines() if line.startswith("Nmap scan report for")}
    return {line.split()[0] for line in output.splitlines() if line.strip()}


def main():
    scan = sys.argv[1]
    # "RANGE:RATE,RATE[:TOOL,TOOL]" items.
    plan = []
    for item in sys.argv[2].split():
        text, rates, *tools = item.split(":")
        tools = tools[0].split(",") if tools else list(TOOLS)
        unknown = set(tools) - set(TOOLS)
        if unknown:
            print(f"wide_bench: unknown tools {sorted(unknown)}; known: {', '.join(TOOLS)}", file=sys.stderr)
            return 2
        plan.append((text, rates, [TOOLS[tool] for tool in tools]))
    print("| range | tool | rate (requests/s) | wall s | found / present | peak RSS MB | threads | CPU s | frames / address |")
    print("|---|---|---|---|---|---|---|---|---|")
    for text, rates, tools in plan:
        network = ipaddress.ip_network(text)
        first, last = network.network_address + 1, network.broadcast_address - 1
        count = int(last) - int(first) + 1
        present = present_in(first, last)
        for rate in rates.split(","):
            for tool, shown_rate, argv in tools_for(scan, text, rate):
                if not any(tool.startswith(chosen) for chosen in tools):
                    continue
                time.sleep(REST_SECONDS)
                wall, output, rss, threads, cpu, frames = run(argv)
                found = found_in(tool, output) & present  # the client's own address is no host of the responder
                print(f"| /{network.prefixlen} | {tool} | {shown_rate} | {wall:.1f} | {len(found)} / {len(present)} | "
                      f"{rss / 1024:.1f} | {threads} | {cpu:.2f} | {frames / count:.3f} |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
