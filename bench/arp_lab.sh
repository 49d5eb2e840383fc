#!/bin/bash
# A small throw-away lab for the ARP benchmark and the ARP lab tests: network namespaces
# joined by a bridge, TEST-NET addresses only, torn down on exit. Never touches the real
# interfaces.
#
#   arp_lab.sh run [--host IP]... [--responder IP:MODE]... [--as-nobody] -- COMMAND [ARG...]
#   arp_lab.sh ctl host-down IP      (from inside COMMAND, as root)
#
# COMMAND runs inside the client namespace: lan0 198.51.100.20/24 with the default route via
# 198.51.100.1 (always a host), lan1 203.0.113.5/24 with nobody behind it. Hosts answer ARP
# with their kernel; responders (ARP off in their namespace) are the user-space responder
# from $TRELLION_ARP_RESPONDER. Exit status 77 when the lab cannot be built.
set -u

lab_fail() {
    echo "arp_lab: $*" >&2
    exit 77
}

if [[ "${1:-}" == ctl ]]; then
    [[ "${2:-}" == host-down && -n "${3:-}" && -n "${TRELLION_LAB_PREFIX:-}" ]] ||
        { echo "usage: arp_lab.sh ctl host-down IP" >&2; exit 2; }
    ns="${TRELLION_LAB_PREFIX}-h${3##*.}"
    # The host leaves: its cable is pulled, so nothing answers for its address any more.
    exec ip -n "$ns" link del eth0
fi

[[ "${1:-}" == run ]] || { echo "usage: arp_lab.sh run [options] -- COMMAND" >&2; exit 2; }
shift
hosts=(198.51.100.1)
responders=()
as_nobody=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    --host) hosts+=("${2%%=*}"); shift 2 ;;
    --responder) responders+=("$2"); shift 2 ;;
    --as-nobody) as_nobody=1; shift ;;
    --) shift; break ;;
    *) echo "arp_lab: unknown option $1" >&2; exit 2 ;;
    esac
done
[[ $# -gt 0 ]] || { echo "arp_lab: no command" >&2; exit 2; }

for ip in "${hosts[@]}" "${responders[@]%%:*}"; do
    [[ "$ip" =~ ^198\.51\.100\.([0-9]{1,3})$ && "${BASH_REMATCH[1]}" -ge 1 &&
        "${BASH_REMATCH[1]}" -le 254 && "${BASH_REMATCH[1]}" -ne 20 ]] ||
        { echo "arp_lab: $ip is not a lab host address" >&2; exit 2; }
done

[[ $EUID -eq 0 ]] || lab_fail "needs root to build namespaces"
command -v ip >/dev/null || lab_fail "ip(8) missing"

prefix="tarp$$"
pids=()
namespaces=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

new_ns() {
    ip netns add "$1" || lab_fail "cannot create namespace $1"
    namespaces+=("$1")
    ip -n "$1" link set lo up
}

sw="$prefix-sw"
client="$prefix-c"
new_ns "$sw"
ip -n "$sw" link add br0 type bridge || lab_fail "no bridge support"
ip -n "$sw" link set br0 up
new_ns "$client"
ip link add lan0 netns "$client" type veth peer name c0 netns "$sw" || lab_fail "no veth support"
ip -n "$sw" link set c0 master br0 up
ip -n "$client" addr add 198.51.100.20/24 dev lan0
ip -n "$client" link set lan0 up
ip link add lan1 netns "$client" type veth peer name c1 netns "$sw"
ip -n "$sw" link set c1 up
ip -n "$client" addr add 203.0.113.5/24 dev lan1
ip -n "$client" link set lan1 up

add_host() { # IP -> namespace with eth0 on the bridge
    local ns="$prefix-h${1##*.}"
    new_ns "$ns"
    ip link add eth0 netns "$ns" type veth peer name "h${1##*.}" netns "$sw"
    ip -n "$sw" link set "h${1##*.}" master br0 up
    ip -n "$ns" addr add "$1/24" dev eth0
    ip -n "$ns" link set eth0 up
}

for ip in "${hosts[@]}"; do add_host "$ip"; done
for spec in "${responders[@]}"; do
    ip="${spec%%:*}"
    mode="${spec#*:}"
    [[ -x "${TRELLION_ARP_RESPONDER:-}" ]] || lab_fail "TRELLION_ARP_RESPONDER is not set"
    add_host "$ip"
    ip -n "$prefix-h${ip##*.}" link set eth0 arp off
    ip netns exec "$prefix-h${ip##*.}" "$TRELLION_ARP_RESPONDER" --interface eth0 --ip "$ip" \
        --mode "$mode" &
    pids+=($!)
done
ip -n "$client" route add default via 198.51.100.1

# Links come up asynchronously; wait until the client reaches the first host.
for _ in $(seq 50); do
    ip -n "$client" link show lan0 | grep -q 'state UP' && break
    sleep 0.1
done
sleep 0.2

export TRELLION_LAB_CTL="$(readlink -f "$0")" TRELLION_LAB_PREFIX="$prefix"
if [[ $as_nobody -eq 1 ]]; then
    ip netns exec "$client" setpriv --reuid=65534 --regid=65534 --clear-groups \
        --inh-caps=-all --bounding-set=-all -- "$@"
else
    ip netns exec "$client" "$@"
fi
