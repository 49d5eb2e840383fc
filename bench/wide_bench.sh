#!/usr/bin/env bash
# The wide-sweep benchmark, on demand (not in CI): trellion-scan on its three paths against
# arp-scan and nmap on the lab's benchmarking network with 1,000 hosts spread over
# 198.18.0.0/16, the peers at their defaults and at the same request rate. See
# docs/performance.md. Needs root; exit 77 where no lab can be built. The /16 runs at 2,000
# requests a second: at 250 one sweep of it would take over 8 minutes. A plan item may end in
# the tools it runs (raw, helper, kernel, arp-scan, nmap; all when left out), e.g.
# "198.18.0.0/16:2000:raw,helper,arp-scan" leaves out the kernel path's 24 minutes and nmap's 10.
#
#   bench/wide_bench.sh [--build DIR] [--plan "RANGE:RATE,RATE[:TOOL,TOOL] ..."]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/optimised
plan="198.18.0.0/24:default,250 198.18.0.0/22:default,250 198.18.0.0/16:2000"
while (($#)); do
    case $1 in
        --build) build=$2 && shift 2 ;;
        --plan) plan=$2 && shift 2 ;;
        *) echo "usage: bench/wide_bench.sh [--build DIR] [--plan \"RANGE:RATE,RATE[:TOOL,TOOL] ...\"]" >&2 && exit 2 ;;
    esac
done
export TRELLION_ARP_RESPONDER=${TRELLION_ARP_RESPONDER:-$build/tests/trellion_arp_responder}
for program in "$build/cli/trellion-scan" "$build/arp/helper/trellion-arp-helper" "$TRELLION_ARP_RESPONDER"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build $build first" >&2 && exit 77; }
done
for tool in arp-scan nmap setpriv python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/deps.sh)" >&2 && exit 77; }
done
exec tests/lab/lab.sh run --wide 1000 -- \
    tests/lab/run_with_helper.sh "$PWD/$build/arp/helper/trellion-arp-helper" --as-root -- \
    python3 bench/wide_bench.py "$PWD/$build/cli/trellion-scan" "$plan"
