#!/usr/bin/env bash
# The wide-sweep benchmark, on demand (not in CI): trellion-scan against arp-scan on the lab's
# benchmarking network with 1,000 hosts spread over 198.18.0.0/16, at the same request rate.
# See docs/performance.md. Needs root; exit 77 where no lab can be built.
#
#   bench/wide_bench.sh [--build DIR] [--ranges "198.18.0.0/22 198.18.0.0/16"] [--rates "2000"]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/optimised
ranges="198.18.0.0/22 198.18.0.0/16"
rates="2000"
while (($#)); do
    case $1 in
        --build) build=$2 && shift 2 ;;
        --ranges) ranges=$2 && shift 2 ;;
        --rates) rates=$2 && shift 2 ;;
        *) echo "usage: bench/wide_bench.sh [--build DIR] [--ranges \"...\"] [--rates \"default 2000\"]" >&2 && exit 2 ;;
    esac
done
export TRELLION_ARP_RESPONDER=${TRELLION_ARP_RESPONDER:-$build/tests/trellion_arp_responder}
for program in "$build/cli/trellion-scan" "$TRELLION_ARP_RESPONDER"; do
    [[ -x $program ]] || { echo "bench: $program is missing; build $build first" >&2 && exit 77; }
done
for tool in arp-scan python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/deps.sh)" >&2 && exit 77; }
done
exec tests/lab/lab.sh run --wide 1000 -- \
    python3 bench/wide_bench.py "$PWD/$build/cli/trellion-scan" "$ranges" "$rates"
