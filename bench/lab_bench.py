#!/usr/bin/env python3
"""One round of the sweep benchmark, run by bench/run.sh as root on the client of a lab.

Runs Trellion's sweep (as root: raw path; as nobody with the helper; as nobody without it:
kernel path), arp-scan and nmap, interleaved, and prints per run and per tool: wall time,
hosts found out of hosts present, CPU time and peak memory. Before every run the client's
neighbour table is flushed, given the STALE entries asked for (--stale: as a desktop's cache
holds them, for hosts that are present and for departed ones), and the lab rests 3.2 s (the
`second` responder counts requests per asker over 3 s), so that every run meets the same
network.
"""
import argparse
import grp
import os
import pwd
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--inh-caps=-all", "--"]
OWN_ADDRESS = "198.51.100.20"
REST_SECONDS = 3.2
SWEPT_ADDRESSES = 254  # .1 to .254
# The part of the /24 where every host answers the name questions or refuses them (the two
# ARP responders below .32 have no IP stack that could do either): the window's name chain is
# measured there too.
ANSWERING = " (.32-.254)"
ANSWERING_FIRST = 32
ETH_P_ALL = 0x0003  # the kernel shows a socket outgoing frames only when it takes every protocol
PACKET_OUTGOING = 4


class RequestCounter:
    """Counts the ARP requests this machine sends on lan0 (broadcast and unicast, the kernel's
    own included), read from a packet socket after each run: a run is charged with every
    request from its start to the start of the next run, so the kernel's later retries of the
    addresses a run asked count too."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
        self.socket.setsockopt(socket.SOL_SOCKET, 33, 16 << 20)  # SO_RCVBUFFORCE
        self.socket.bind(("lan0", ETH_P_ALL))
        self.socket.setblocking(False)

    def take(self):
        """The requests sent since the last call."""
        count = 0
        while True:
            try:
                frame, address = self.socket.recvfrom(2048)
            except BlockingIOError:
                return count
            if (address[2] == PACKET_OUTGOING and frame[12:14] == b"\x08\x06"
                    and frame[20:22] == b"\x00\x01"):
                count += 1


def install_helper(helper):
    """A copy of the helper with CAP_NET_RAW, where the file system keeps the capability."""
    for parent in ("/var/tmp", "/tmp"):
        directory = tempfile.mkdtemp(prefix="trellion-bench-", dir=parent)
        os.chmod(directory, 0o755)
        copy = os.path.join(directory, "trellion-arp-helper")
        shutil.copy(helper, copy)
        os.chmod(copy, 0o755)
        if subprocess.run(["setcap", "cap_net_raw+ep", copy]).returncode == 0:
            return directory, copy
        shutil.rmtree(directory)
    return None, None


class PrivateStores:
    """Device stores of the benchmark's own, in a temporary folder: trellion-scan records every
    sweep as a user's run does, but never into the store of the user who runs the benchmark.
    One file per build and user, since a store is used only by the user who made it, and a
    build may not read the store of a newer one."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="trellion-bench-stores-")
        os.chmod(self.directory, 0o711)  # nobody reaches its own folder inside, no further

    def path(self, build, user):
        """The store of build's trellion-scan run as user (root or nobody)."""
        folder = os.path.join(self.directory, f"{build}-{user}")
        if not os.path.isdir(folder):
            os.mkdir(folder, 0o700)
            if user == "nobody":
                os.chown(folder, pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
        return os.path.join(folder, "devices.sqlite")

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)


def lab_mac(address):
    """The lab's MAC for an address (docs/lab.md): 02:00 and the four octets."""
    return "02:00:" + ":".join(f"{int(octet):02x}" for octet in address.split("."))


def prepare_cache(stale):
    """An empty neighbour table, then a STALE entry (MAC kept, confirmation run out) for each
    address of stale: what a desktop's cache holds for hosts it talked to a while ago."""
    subprocess.run(["ip", "neigh", "flush", "dev", "lan0"], check=False)
    for address in stale:
        subprocess.run(["ip", "neigh", "replace", address, "lladdr", lab_mac(address), "nud",
                        "stale", "dev", "lan0"], check=True)


def run_once(argv, output_path):
    """Runs argv under GNU time: its figures cover the tool and every process it waited for
    (the helper), and its small size keeps this script's memory out of the peak."""
    figures_path = output_path + ".time"
    with open(output_path, "w+b") as output:
        start = time.monotonic()
        status = subprocess.call(["/usr/bin/time", "-q", "-f", "%U %S %M", "-o", figures_path]
                                 + argv, stdout=output, stderr=subprocess.STDOUT)
        wall = time.monotonic() - start
        output.seek(0)
        text = output.read().decode(errors="replace")
    with open(figures_path) as figures:
        user, system, peak_kb = figures.read().split()[-3:]
    return {
        "wall": wall,
        "cpu": float(user) + float(system),
        "rss_mb": int(peak_kb) / 1024.0,
        "status": status,
        "text": text,
    }


def present_for(tool, present):
    """The hosts a tool's run can find: those of its range."""
    if tool.endswith(ANSWERING):
        return {address for address in present if int(address.split(".")[3]) >= ANSWERING_FIRST}
    return present


def found_hosts(tool, text):
    if tool.startswith("trellion-scan"):
        return {line.split(",")[0] for line in text.splitlines() if line.startswith("198.51.100.")}
    if tool.startswith("trellion"):
        return {line.split("\t")[1] for line in text.splitlines() if line.startswith("host\t")}
    if tool == "arp-scan":
        return {m.group(1) for m in re.finditer(r"^(198\.51\.100\.\d+)\t", text, re.M)}
    return set(re.findall(r"^Nmap scan report for (198\.51\.100\.\d+)", text, re.M))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scan-bench", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--scan-cli", help="trellion-scan, timed as a whole process")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--present", required=True, help="comma-separated host addresses")
    parser.add_argument("--label", default="")
    parser.add_argument("--stale", default="",
                        help="comma-separated addresses given STALE entries in the stale case")
    parser.add_argument("--cases", default="fresh",
                        help="comma-separated: fresh (empty neighbour table), stale")
    parser.add_argument("--against", nargs=3, metavar=("SCAN_BENCH", "SCAN_CLI", "HELPER"),
                        help="a second build (A) run alternately with this one (B), Trellion "
                        "only")
    options = parser.parse_args()
    present = set(options.present.split(","))
    stale = [address for address in options.stale.split(",") if address]
    if options.against:
        return compare_builds(options, present, stale)

    helper_dir, helper = install_helper(options.helper)
    stores = PrivateStores()
    sweep = ["198.51.100.1", "198.51.100.254"]
    answering = [f"198.51.100.{ANSWERING_FIRST}", "198.51.100.254"]
    tools = {
        "trellion root": ([options.scan_bench, "--no-helper"] + sweep, "raw"),
        # The window's names from every source, against reverse DNS alone just above.
        "trellion root, name chain": ([options.scan_bench, "--name-chain", "--no-helper"] + sweep,
                                      "raw"),
        # The same two where every host answers the name questions or refuses them.
        "trellion root" + ANSWERING: ([options.scan_bench, "--no-helper"] + answering, "raw"),
        "trellion root, name chain" + ANSWERING: (
            [options.scan_bench, "--name-chain", "--no-helper"] + answering, "raw"),
        "trellion kernel (nobody)": (NOBODY + [options.scan_bench, "--no-helper"] + sweep, "kernel"),
        "arp-scan": (["arp-scan", "-I", "lan0", "198.51.100.0/24"], None),
        "nmap": (["nmap", "-sn", "-PR", "-n", "198.51.100.0/24"], None),
    }
    if helper:
        tools["trellion helper (nobody)"] = (
            NOBODY + [options.scan_bench, "--helper", helper] + sweep, "helper")
    else:
        print("bench: no file system here keeps file capabilities; helper runs left out")
    if options.scan_cli:
        # Names (DNS, mDNS, NetBIOS) and vendors on, as a user runs it; and once without
        # names, so that the name stage's cost is the difference.
        cli = [options.scan_cli, "--quiet", "--format", "csv", "198.51.100.0/24"]
        root_store = ["--store", stores.path("this", "root")]
        tools["trellion-scan root"] = (cli + root_store, None)
        tools["trellion-scan root --no-names"] = (cli + root_store + ["--no-names"], None)
        if helper:
            tools["trellion-scan helper (nobody)"] = (
                NOBODY + cli + ["--store", stores.path("this", "nobody"), "--helper", helper],
                None)

    try:
        for case in options.cases.split(","):
            label = options.label + (", stale neighbour cache" if case == "stale" else "")
            run_case(tools, options.repeat, present, stale if case == "stale" else [], label)
    finally:
        stores.remove()
        if helper_dir:
            shutil.rmtree(helper_dir, ignore_errors=True)
    return 0


def compare_builds(options, present, stale):
    builds = {
        "A": argparse.Namespace(scan_bench=options.against[0], scan_cli=options.against[1],
                                helper=options.against[2]),
        "B": argparse.Namespace(scan_bench=options.scan_bench, scan_cli=options.scan_cli,
                                helper=options.helper),
    }
    installed = {name: install_helper(build.helper) for name, build in builds.items()}
    helpers = {name: copy for name, (_, copy) in installed.items()}
    if not all(helpers.values()):
        print("bench: no file system here keeps file capabilities; helper runs left out")
    stores = PrivateStores()
    try:
        tools = comparison_tools(builds, helpers, stores)
        for case in options.cases.split(","):
            label = options.label + (", stale neighbour cache" if case == "stale" else "")
            run_comparison(tools, options.repeat, present, stale if case == "stale" else [],
                           label)
    finally:
        stores.remove()
        for directory, _ in installed.values():
            if directory:
                shutil.rmtree(directory, ignore_errors=True)
    return 0


def run_rounds(tools, repeat, present, stale, backwards_too=False):
    """Runs every tool repeat times, interleaved, prints each run and returns the runs by tool.
    With backwards_too every second round runs in the reverse order, so that of two neighbours
    each goes first as often."""
    results = {name: [] for name in tools}
    scratch = tempfile.mkdtemp(prefix="trellion-bench-out-")
    names = list(tools)
    counter = RequestCounter()
    previous = None
    try:
        for round_number in range(repeat):
            # Each round starts with another tool, so none always follows the same one.
            order = names[round_number % len(names):] + names[:round_number % len(names)]
            if backwards_too and round_number % 2:
                order.reverse()
            for name in order:
                prepare_cache(stale)
                time.sleep(REST_SECONDS)
                requests = counter.take()
                if previous is not None:
                    previous["requests"] += requests
                argv, expected_path = tools[name]
                run = run_once(argv, os.path.join(scratch, "out"))
                run["requests"] = counter.take()
                previous = run
                hosts = found_hosts(name, run["text"]) - {OWN_ADDRESS}
                reachable = present_for(name, present)
                run["found"] = len(hosts & reachable)
                run["extra"] = sorted(hosts - reachable)
                run["missed"] = sorted(reachable - hosts)
                if name.startswith("trellion") and not name.startswith("trellion-scan"):
                    finish = re.search(r"^finish\t([0-9.]+)", run["text"], re.M)
                    path = re.search(r"^path\t(\w+)", run["text"], re.M)
                    run["process_wall"] = run["wall"]
                    run["wall"] = float(finish.group(1)) if finish else float("nan")
                    run["path"] = path.group(1) if path else "?"
                    if run["path"] != expected_path:
                        print(f"bench: {name} used the {run['path']} path, not {expected_path}")
                if run["status"] != 0:
                    print(f"bench: {name} exited with {run['status']}:\n{run['text'][-2000:]}")
                print(f"run {round_number + 1} {name:26} wall {run['wall']:.3f} s  "
                      f"found {run['found']}/{len(present_for(name, present))}  "
                      f"cpu {run['cpu']:.3f} s  "
                      f"peak {run['rss_mb']:.1f} MB  requests {run['requests']}"
                      + (f"  missed {','.join(run['missed'])}" if run["missed"] else "")
                      + (f"  extra {','.join(run['extra'])}" if run["extra"] else ""),
                      flush=True)
                results[name].append(run)
        time.sleep(REST_SECONDS)
        if previous is not None:
            previous["requests"] += counter.take()
    finally:
        counter.socket.close()
        shutil.rmtree(scratch, ignore_errors=True)
    return results


def run_case(tools, repeat, present, stale, label):
    """Runs every tool repeat times, interleaved, and prints the runs, a table and the bars."""
    results = run_rounds(tools, repeat, present, stale)

    def median(name, key):
        return statistics.median(run[key] for run in results[name])

    print()
    departed = sorted(set(stale) - present)
    print(f"## {label}: {len(present)} hosts present, {repeat} runs per tool "
          "(medians)"
          + (f"; STALE entries for {len(set(stale) & present)} present hosts and "
             f"{len(departed)} departed ones" if stale else ""))
    print()
    print("| Tool | wall | min-max | found | not there | ARP requests / address | CPU "
          "| peak memory | / arp-scan | / nmap |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    scan_wall = median("arp-scan", "wall")
    nmap_wall = median("nmap", "wall")
    for name in tools:
        walls = [run["wall"] for run in results[name]]
        found = min(run["found"] for run in results[name])
        wall = median(name, "wall")
        extra = max(len(run["extra"]) for run in results[name])
        print(f"| {name} | {wall:.2f} s | {min(walls):.2f}-{max(walls):.2f} s | "
              f"{found}/{len(present_for(name, present))} | {extra} | "
              f"{median(name, 'requests') / SWEPT_ADDRESSES:.2f} | {median(name, 'cpu'):.2f} s | "
              f"{median(name, 'rss_mb'):.1f} MB | {wall / scan_wall:.2f} | {wall / nmap_wall:.2f} |")
    print()
    peers_found = max(min(run["found"] for run in results[peer]) for peer in ("arp-scan", "nmap"))
    for name in tools:
        # The window's sweep on each path, over the whole /24 (trellion-scan's rows are shown,
        # not judged; the rows of the answering part only give the name chain's cost).
        if not name.startswith("trellion ") or "name chain" in name or name.endswith(ANSWERING):
            continue
        wall = median(name, "wall")
        found = min(run["found"] for run in results[name])
        # A host reported that is not there (a departed one from a stale entry) misses any bar.
        honest = all(not run["extra"] for run in results[name])
        every = found == len(present)
        if "kernel" in name:
            met = honest and every and wall <= 0.8 * scan_wall
            bar = "at most 0.8 x arp-scan, every host found, none that is not there"
        else:
            met = honest and every and found >= peers_found and wall <= 0.4 * scan_wall
            bar = "at most 0.4 x arp-scan, every host found, none that is not there"
        print(f"bar {'met' if met else 'MISSED'}: {name}: {bar}")
    if "trellion-scan root" in results:
        names = median("trellion-scan root", "wall") - median("trellion-scan root --no-names", "wall")
        print(f"name stage (reverse DNS, mDNS, NetBIOS) of trellion-scan: {names:+.2f} s "
              "(median with names minus median without)")
    chain = median("trellion root, name chain", "wall") - median("trellion root", "wall")
    print(f"name chain of the window (mDNS and NetBIOS besides reverse DNS), whole /24: "
          f"{chain:+.3f} s (median with the chain minus median without; the two ARP responders "
          f"neither answer nor refuse the questions, so each holds its probe to the chain's bound)")
    answering = (median("trellion root, name chain" + ANSWERING, "wall")
                 - median("trellion root" + ANSWERING, "wall"))
    print(f"name chain of the window where every host answers or refuses{ANSWERING}: "
          f"{answering:+.3f} s (bar: at most +0.05 s, {'met' if answering <= 0.05 else 'MISSED'})")
    print()


def comparison_tools(builds, helpers, stores):
    """Trellion's rows for each build, a build's row next to the other build's: the window's
    sweep and trellion-scan, as root (raw path) and as nobody with that build's helper, each
    build's trellion-scan with private stores of its own."""
    sweep = ["198.51.100.1", "198.51.100.254"]
    cli = ["--quiet", "--format", "csv", "198.51.100.0/24"]
    rows = {
        "trellion root": lambda name, build, helper: (
            [build.scan_bench, "--no-helper"] + sweep, "raw"),
        "trellion helper (nobody)": lambda name, build, helper: (
            NOBODY + [build.scan_bench, "--helper", helper] + sweep, "helper"),
        "trellion-scan root": lambda name, build, helper: (
            [build.scan_cli] + cli + ["--store", stores.path(name, "root")], None),
        "trellion-scan helper (nobody)": lambda name, build, helper: (
            NOBODY + [build.scan_cli] + cli
            + ["--store", stores.path(name, "nobody"), "--helper", helper], None),
    }
    tools = {}
    for row, make in rows.items():
        if "helper" in row and not all(helpers.values()):
            continue
        for name, build in builds.items():
            tools[f"{row} [{name}]"] = make(name, build, helpers[name])
    return tools


def run_comparison(tools, repeat, present, stale, label):
    """Runs both builds' rows alternately and prints per row the medians, the spread, the hosts
    found and B's median over A's."""
    results = run_rounds(tools, repeat, present, stale, backwards_too=True)
    print()
    print(f"## {label}: {len(present)} hosts present, {repeat} runs per build and row (medians)")
    print()
    print("| Row | A wall | A min-max | A found | B wall | B min-max | B found | B / A |")
    print("|---|---|---|---|---|---|---|---|")
    rows = dict.fromkeys(name.rsplit(" [", 1)[0] for name in tools)
    for row in rows:
        cells = []
        medians = []
        for build in ("A", "B"):
            runs = results[f"{row} [{build}]"]
            walls = [run["wall"] for run in runs]
            medians.append(statistics.median(walls))
            found = min(run["found"] for run in runs)
            extra = max(len(run["extra"]) for run in runs)
            cells += [f"{medians[-1]:.3f} s", f"{min(walls):.3f}-{max(walls):.3f} s",
                      f"{found}/{len(present)}" + (f" +{extra} not there" if extra else "")]
        print(f"| {row} | {' | '.join(cells)} | {medians[1] / medians[0]:.3f} |")
    print()


if __name__ == "__main__":
    sys.exit(main())
