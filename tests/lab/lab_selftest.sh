#!/usr/bin/env bash
# Checks the network lab itself: hosts that answer ARP with their own MAC addresses, names
# from the lab's name server, a web server, the ctl commands (as root and relayed for an
# unprivileged command), the safety check, the refusal of addresses outside the lab, and that
# nothing is left behind after a normal end, a SIGTERM, or a SIGKILL followed by `cleanup`.
#
#   lab_selftest.sh                  the whole check (needs root; exits 77 otherwise)
#   lab_selftest.sh inside DIR       the part that runs on the lab's client as root
#   lab_selftest.sh nobody DIR       the part that runs on the lab's client as nobody
set -uo pipefail

here=$(dirname "$(readlink -f "$0")")
lab=$here/lab.sh
readonly python=/usr/bin/python3

results="" # every check appends "ok - ..." or "not ok - ..." here

check() { # DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok - $what" | tee -a "$results"
    else
        echo "not ok - $what" | tee -a "$results"
    fi
}

exits_with() { # STATUS COMMAND...
    local expected=$1 status=0
    shift
    "$@" >/dev/null 2>&1 </dev/null || status=$?
    [[ $status == "$expected" ]]
}

fetch() { # URL: prints the body, fails on any error
    "$python" - "$1" <<'EOF'
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=3) as response:
    sys.stdout.write(response.read().decode())
EOF
}
fetch_is() { [[ $(fetch "$1" 2>/dev/null) == "$2" ]]; }
fetch_fails() { ! fetch "$1" >/dev/null 2>&1; }

# The MAC address that answers ARP for IP on DEV, as the client's kernel learns it from a fresh
# request; "none" when nobody answers.
arp_answer() { # IP DEV
    local ip=$1 dev=$2 entry deadline=$((SECONDS + 6))
    ip neigh flush to "$ip" dev "$dev" 2>/dev/null
    echo >"/dev/udp/$ip/9" 2>/dev/null
    while ((SECONDS < deadline)); do
        entry=$(ip neigh show to "$ip" dev "$dev")
        if [[ $entry =~ lladdr\ ([0-9a-f:]+) ]]; then
            echo "${BASH_REMATCH[1]}"
            return
        elif [[ $entry == *FAILED* ]]; then
            break
        fi
        sleep 0.1
    done
    echo none
}
host_mac() { # IP: the MAC of the host's own interface, read in its namespace
    ip -n "$TRELLION_LAB_PREFIX-h${1//./-}" -o link show eth0 | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2
}
name_of() { getent hosts "$1" | awk '{print $2}'; }

# ---------------------------------------------------------------------------------------------
# On the client, as root (COMMAND of the main run)

inside() {
    local dir=$1
    results=$dir/results
    echo "$TRELLION_LAB_PREFIX" >"$dir/prefix"

    check "the client is called labclient" test "$(cat /proc/sys/kernel/hostname)" = labclient
    check "TRELLION_LAB is 1" test "${TRELLION_LAB:-}" = 1
    check "TRELLION_LAB_CTL is a program" test -x "${TRELLION_LAB_CTL:-}"

    check "a host answers ARP with its own MAC" \
        test "$(arp_answer 198.51.100.7 lan0)" = "$(host_mac 198.51.100.7)"
    check "host MACs follow their addresses" test "$(host_mac 198.51.100.7)" = 02:00:c6:33:64:07
    check "the gateway answers ARP" test "$(arp_answer 198.51.100.1 lan0)" = 02:00:c6:33:64:01
    check "a host on the second network answers on lan1" \
        test "$(arp_answer 203.0.113.7 lan1)" = 02:00:cb:00:71:07
    check "an address without a host stays unanswered" test "$(arp_answer 198.51.100.99 lan0)" = none

    check "PTR of a named host" test "$(name_of 198.51.100.7)" = alpha.lab.test
    check "PTR of the gateway" test "$(name_of 198.51.100.1)" = gateway.lab.test
    check "PTR of a named host on the second network" test "$(name_of 203.0.113.7)" = beta.lab.test
    check "no name for an unnamed host" exits_with 2 getent hosts 198.51.100.8
    check "A record from --dns-a" test "$(getent hosts updates.lab.test | awk '{print $1}')" = 198.51.100.9
    check "no answer for names the lab does not know" exits_with 2 getent hosts www.example.com
    check "the client's hosts file is the lab's" test "$(getent hosts labclient | awk '{print $1}')" = 127.0.1.1

    check "the web server serves its directory" fetch_is http://198.51.100.9/index.html "first page"

    check "ctl host-down succeeds" "$TRELLION_LAB_CTL" host-down 198.51.100.7
    check "a host that is down answers no ARP" test "$(arp_answer 198.51.100.7 lan0)" = none
    check "ctl host-up succeeds" "$TRELLION_LAB_CTL" host-up 198.51.100.7
    check "a host that is up again answers ARP" test "$(arp_answer 198.51.100.7 lan0)" = 02:00:c6:33:64:07

    check "ctl web-stop succeeds" "$TRELLION_LAB_CTL" web-stop 198.51.100.9
    check "a stopped web server serves nothing" fetch_fails http://198.51.100.9/index.html
    check "ctl web-start succeeds" "$TRELLION_LAB_CTL" web-start 198.51.100.9 "$dir/second"
    check "a started web server serves its new directory" fetch_is http://198.51.100.9/index.html "second page"
    check "ctl refuses a host the lab does not have" exits_with 1 "$TRELLION_LAB_CTL" host-down 198.51.100.77

    check "ctl neigh-stale succeeds, also for an address without a host" \
        "$TRELLION_LAB_CTL" neigh-stale 198.51.100.77
    check "the client's entry is STALE with the lab MAC of the address" \
        test "$(ip -4 neigh show 198.51.100.77 dev lan0 | awk '{print $3, $4}')" = "02:00:c6:33:64:4d STALE"
    check "ctl neigh-stale on the second network" "$TRELLION_LAB_CTL" neigh-stale 203.0.113.7
    check "the entry is on lan1" test "$(ip -4 neigh show 203.0.113.7 dev lan1 | awk '{print $NF}')" = STALE
    check "ctl neigh-flush succeeds" "$TRELLION_LAB_CTL" neigh-flush
    # Lab hosts that ask for the client meanwhile make new entries; what was there is gone.
    check "the entries made before the flush are gone" \
        test -z "$(ip -4 neigh show 198.51.100.77; ip -4 neigh show 203.0.113.7)"
}

# ---------------------------------------------------------------------------------------------
# On the client, as nobody (COMMAND of the --as-nobody run)

# A request written to the relay in two pieces, 1.5 s apart, as a writer the machine holds
# back halfway would: the relay must wait for the rest of the line rather than drop it.
relayed_in_pieces() { # IP
    local state=/run/trellion-lab/$TRELLION_LAB_PREFIX id="$$-1$RANDOM"
    {
        printf '%s\thost-' "$id"
        sleep 1.5
        printf 'up\t%s\n' "$1"
    } >"$state/ctl.fifo"
    for _ in $(seq 100); do
        [[ -f $state/replies/$id ]] && break
        sleep 0.1
    done
    [[ $(head -n 1 "$state/replies/$id" 2>/dev/null) == 0 ]]
}

as_nobody() {
    local dir=$1
    results=$dir/results
    check "the command runs as nobody" test "$(id -u):$(id -g)" = 65534:65534
    check "the command has no capabilities" \
        test "$(awk '/^CapEff|^CapPrm|^CapBnd/ {print $2}' /proc/self/status | sort -u)" = 0000000000000000
    check "nobody has a writable home and runtime directory" \
        touch "$HOME/probe" "$XDG_RUNTIME_DIR/probe" "$XDG_CONFIG_HOME/probe"
    check "relayed ctl web-stop" "$TRELLION_LAB_CTL" web-stop 198.51.100.9
    check "relayed ctl web-start" "$TRELLION_LAB_CTL" web-start 198.51.100.9 "$dir/public"
    check "a relayed web server serves what nobody may read" fetch_is http://198.51.100.9/index.html "public page"
    check "a relayed web server runs as nobody" fetch_fails http://198.51.100.9/secret.txt
    check "relayed ctl host-down" "$TRELLION_LAB_CTL" host-down 198.51.100.9
    check "a host that is down serves nothing" fetch_fails http://198.51.100.9/index.html
    check "relayed ctl host-up" "$TRELLION_LAB_CTL" host-up 198.51.100.9
    check "a host that is up again serves" fetch_is http://198.51.100.9/index.html "public page"
    check "a relayed request whose line arrives in two pieces is carried out" \
        relayed_in_pieces 198.51.100.9
    # An address without a host, whose entry nothing but the lab's control makes.
    check "relayed ctl neigh-stale" "$TRELLION_LAB_CTL" neigh-stale 198.51.100.78
    check "the relayed entry is STALE" test "$(ip -4 neigh show 198.51.100.78 dev lan0 | awk '{print $NF}')" = STALE
    check "relayed ctl neigh-flush" "$TRELLION_LAB_CTL" neigh-flush
    check "the relayed flush removed it" test -z "$(ip -4 neigh show 198.51.100.78)"
}

# ---------------------------------------------------------------------------------------------
# Outside

nothing_left_of() { # PREFIX
    ! ip netns list | grep -q "^$1-" && [[ ! -e /etc/netns/$1-client && ! -e /run/trellion-lab/$1 ]] &&
        ! ip -o link show | grep -q "$1"
}
something_left_of() { ip netns list | grep -q "^$1-" && [[ -e /etc/netns/$1-client ]]; }
pids_of_lab() { # PREFIX
    local ns
    for ns in $(ip netns list | awk '{print $1}' | grep "^$1-"); do
        ip netns pids "$ns"
    done
}
none_running() { # PID...
    local pid stat
    for pid in "$@"; do
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        [[ ${stat##*) } == Z* ]] || return 1
    done
}
# shellcheck source=tests/support/wait_until.sh
source "$here/../support/wait_until.sh"

# The safety check, on a namespace built by hand to look like a client (and then not).
safety_check() {
    local a=trlst$$-a b=trlst$$-b
    ip netns add "$a" && ip netns add "$b"
    ip -n "$a" link set lo up
    ip -n "$a" link add lan0 type veth peer name x0 netns "$b"
    ip -n "$a" link add lan1 type veth peer name x1 netns "$b"
    ip netns exec "$a" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1
    ip -n "$a" addr add 198.51.100.20/24 dev lan0
    ip -n "$a" addr add 203.0.113.5/24 dev lan1
    ip -n "$a" link set lan0 up
    ip -n "$a" link set lan1 up
    ip -n "$a" route add default via 198.51.100.1 dev lan0
    ip -n "$a" route add default via 203.0.113.1 dev lan1 metric 200
    check "safety check passes on a client-like namespace" ip netns exec "$a" "$lab" _check "$a"
    check "safety check fails outside that namespace" exits_with 1 "$lab" _check "$a"
    ip -n "$a" link add eth9 type veth peer name x9 netns "$b"
    check "safety check fails with a third interface" exits_with 1 ip netns exec "$a" "$lab" _check "$a"
    ip -n "$a" link delete eth9
    ip -n "$a" addr add 203.0.113.6/24 dev lan1
    check "safety check fails with another address" exits_with 1 ip netns exec "$a" "$lab" _check "$a"
    ip -n "$a" addr delete 203.0.113.6/24 dev lan1
    ip -n "$a" route add 192.0.2.0/24 via 198.51.100.1 dev lan0
    check "safety check fails with a route out of the lab" exits_with 1 ip netns exec "$a" "$lab" _check "$a"
    ip netns delete "$a"
    ip netns delete "$b"
}

outside() {
    if [[ $EUID -ne 0 ]]; then
        echo "lab self-test: needs root to build network namespaces; skipped"
        exit 77
    fi
    local work prefix pid status lab_pids
    work=$(mktemp -d)
    chmod 0755 "$work"
    results=$work/results
    : >"$results"
    chmod 0666 "$results"
    mkdir "$work/first" "$work/second" "$work/public"
    echo -n "first page" >"$work/first/index.html"
    echo -n "second page" >"$work/second/index.html"
    echo -n "public page" >"$work/public/index.html"
    echo -n "only root may read this" >"$work/public/secret.txt"
    chmod 0600 "$work/public/secret.txt"

    check "an ordinary user gets 77" \
        exits_with 77 setpriv --reuid=nobody --regid=nogroup --clear-groups "$lab" run -- true
    check "a host outside the lab is refused" exits_with 2 "$lab" run --host 192.168.1.5 -- true
    check "an A record outside the lab is refused" exits_with 2 "$lab" run --dns-a a.test=10.0.0.1 -- true
    safety_check

    "$lab" run --gateway-name gateway.lab.test --host 198.51.100.7=alpha.lab.test --host 198.51.100.8 \
        --host 203.0.113.7=beta.lab.test --web "198.51.100.9:$work/first" \
        --dns-a updates.lab.test=198.51.100.9 -- "$0" inside "$work" </dev/null
    status=$?
    check "the run ends with its command's status" test "$status" = 0
    prefix=$(cat "$work/prefix" 2>/dev/null)
    check "a run leaves nothing behind" nothing_left_of "${prefix:-trl-none}"

    check "a failing command's status comes back" exits_with 3 "$lab" run -- sh -c 'exit 3'

    "$lab" run --as-nobody --web "198.51.100.9:$work/public" -- "$0" nobody "$work" </dev/null
    check "an unprivileged run ends with its command's status" test "$?" = 0

    # shellcheck disable=SC2016 # the script is for the inner shell
    local wait_ready='touch "$1"; exec sleep 120' # the lab is up once the command runs
    "$lab" run -- sh -c "$wait_ready" _ "$work/ready-term" </dev/null &
    pid=$!
    if wait_until 60 test -e "$work/ready-term"; then
        lab_pids=$(pids_of_lab "trl$pid")
        kill -TERM "$pid"
        wait "$pid"
        check "SIGTERM ends a run with 143" test "$?" = 143
        check "SIGTERM leaves nothing behind" nothing_left_of "trl$pid"
        # shellcheck disable=SC2086 # a list of pids
        check "SIGTERM ends the lab's processes" none_running $lab_pids
    else
        check "a run started for SIGTERM comes up" false
    fi

    "$lab" run --web "198.51.100.9:$work/first" -- sh -c "$wait_ready" _ "$work/ready-kill" </dev/null &
    pid=$!
    if wait_until 60 test -e "$work/ready-kill"; then
        lab_pids=$(pids_of_lab "trl$pid")
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        check "a killed run leaves its lab behind" something_left_of "trl$pid"
        check "cleanup succeeds" "$lab" cleanup
        check "cleanup removes a killed run's lab" nothing_left_of "trl$pid"
        # shellcheck disable=SC2086
        check "cleanup ends a killed run's processes" none_running $lab_pids
    else
        check "a run started for SIGKILL comes up" false
    fi

    local ok failed
    ok=$(grep -c '^ok' "$results")
    failed=$(grep -c '^not ok' "$results")
    rm -rf "$work"
    echo "lab self-test: $ok passed, $failed failed"
    ((failed == 0 && ok > 0))
}

case ${1:-} in
    inside) inside "$2" ;;
    nobody) as_nobody "$2" ;;
    "") outside ;;
    *) echo "usage: $0 [inside DIR | nobody DIR]" >&2 && exit 2 ;;
esac
