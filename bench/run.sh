#!/usr/bin/env bash
# The sweep benchmark: Trellion (the window's sweep, and trellion-scan with names and vendors)
# against arp-scan and nmap in the same lab, on a /24 with 12 live hosts and on one with 60
# (each with a host that answers 300 ms late and one that answers only a repeated request),
# each with an empty neighbour cache (fresh) and with one holding stale entries for present and
# for departed hosts (stale). See docs/performance.md. Needs root; exit 77 where no lab can be
# built. Everything runs inside the lab's namespaces. With --against, Trellion alone (the
# window's sweep and trellion-scan, as root and with the helper) of a second build (A) and of
# --build (B), alternately in the same lab, with each row's ratio B / A.
#
#   bench/run.sh [--build DIR] [--against DIR] [--repeat N] [--sizes "12 60"]
#                [--cases "fresh stale"]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/optimised
repeat=5
sizes="12 60"
cases="fresh stale"
against=
while (($#)); do
    case $1 in
        --build) build=$2 && shift 2 ;;
        --against) against=$2 && shift 2 ;;
        --repeat) repeat=$2 && shift 2 ;;
        --sizes) sizes=$2 && shift 2 ;;
        --cases) cases=$2 && shift 2 ;;
        *) echo "usage: bench/run.sh [--build DIR] [--against DIR] [--repeat N] [--sizes \"12 60\"] [--cases \"fresh stale\"]" >&2 && exit 2 ;;
    esac
done
scan_bench=$build/bench/trellion_scan_bench
scan_cli=$build/cli/trellion-scan
helper=$build/arp/helper/trellion-arp-helper
export TRELLION_ARP_RESPONDER=${TRELLION_ARP_RESPONDER:-$build/tests/trellion_arp_responder}
compare=()
if [[ -n $against ]]; then
    compare=(--against "$against/bench/trellion_scan_bench"
        "$(readlink -f "$against/cli/trellion-scan")" "$against/arp/helper/trellion-arp-helper")
fi
for program in "$scan_bench" "$scan_cli" "$helper" "$TRELLION_ARP_RESPONDER" "${compare[@]:1}"; do
    if [[ ! -x $program ]]; then
        echo "bench: $program is missing; build $build${against:+ and $against} first" >&2
        exit 77
    fi
done
for tool in arp-scan nmap setcap python3 /usr/bin/time; do
    if ! command -v "$tool" >/dev/null; then
        echo "bench: $tool is missing (bash scripts/deps.sh)" >&2
        exit 77
    fi
done
if [[ $(id -u) -ne 0 ]]; then
    echo "bench: needs root for the lab" >&2
    exit 77
fi

status=0
for size in $sizes; do
    # Always there: the gateway .1 and the name server .53; plus the two odd responders.
    hosts=(198.51.100.1 198.51.100.53 198.51.100.30 198.51.100.31)
    args=(--responder 198.51.100.30:late300 --responder 198.51.100.31:second)
    # The stale case: the cache remembers the gateway, the name server and every second host,
    # and ten hosts that have left (.200 to .209, no longer on the network).
    stale=(198.51.100.1 198.51.100.53)
    for ((i = 200; i < 210; i++)); do
        stale+=("198.51.100.$i")
    done
    for ((i = 0; i < size - 4; i++)); do
        address=198.51.100.$((100 + i))
        hosts+=("$address")
        if ((i % 2 == 0)); then
            stale+=("$address")
        fi
        # Every fourth host has a name; the others get NXDOMAIN from the lab's name server.
        # Of those, one in four answers multicast DNS and one NetBIOS (trellion-scan asks).
        if ((i % 4 == 0)); then
            args+=(--host "$address=host$i.lab.test")
        else
            args+=(--host "$address")
        fi
        if ((i % 4 == 1)); then
            args+=(--mdns "$address=device$i.local")
        elif ((i % 4 == 2)); then
            args+=(--netbios "$address=PC$i")
        fi
    done
    present=$(
        IFS=,
        echo "${hosts[*]}"
    )
    stale_list=$(
        IFS=,
        echo "${stale[*]}"
    )
    tests/lab/lab.sh run "${args[@]}" -- python3 bench/lab_bench.py --scan-bench "$scan_bench" \
        --scan-cli "$(readlink -f "$scan_cli")" \
        --helper "$helper" --repeat "$repeat" --present "$present" --label "$size live hosts" \
        --stale "$stale_list" --cases "${cases// /,}" "${compare[@]}" ||
        status=$?
    if ((status != 0)); then
        exit "$status"
    fi
done
