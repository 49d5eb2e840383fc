#!/usr/bin/env bash
# The device store under load, on demand (not in CI): builds the optimised build's benchmark
# and trellion-scan, then runs both measurements of docs/performance.md ("The device store
# under many sensors"): 50 sensors recording at once every 10 s on a private PostgreSQL server
# and on SQLite, and trellion-scan devices --all-networks over 100,000 devices on both. No
# network is touched; the server listens on a Unix socket in a temporary folder only. Exit 77
# where PostgreSQL's server programs are not installed (bash scripts/deps.sh).
#
#   bench/store_bench.sh [--build DIR] [--quick] [--runs N]
#     --quick  a short run that shows it works: the sensors every 2 s instead of 10 s (the server
#              then falls behind, so its times are not those of the 10 s period), 10,000 devices
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/optimised
quick=0
runs=9
while (($#)); do
    case $1 in
        --build) build=$2 && shift 2 ;;
        --quick) quick=1 && shift ;;
        --runs) runs=$2 && shift 2 ;;
        *) echo "usage: bench/store_bench.sh [--build DIR] [--quick] [--runs N]" >&2 && exit 2 ;;
    esac
done
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELLION_WERROR=ON
fi
cmake --build "$build" --target trellion_store_bench trellion-scan -j2
bench=$build/bench/trellion_store_bench
nproc_text="$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "store bench: $(date -u '+%Y-%m-%d %H:%M UTC'), $nproc_text"
if ((quick)); then
    "$bench" sensors --period-ms 2000
    "$bench" inventory --scan "$build/cli/trellion-scan" --networks 40 --runs "$runs"
else
    "$bench" sensors
    "$bench" inventory --scan "$build/cli/trellion-scan" --runs "$runs"
fi
echo "store bench: done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
