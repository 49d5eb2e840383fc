#!/usr/bin/env bash
# Trellion's network lab: a small private network made of Linux network namespaces, with a
# client machine on which one command runs, a gateway, a name server and the hosts a test
# asks for. Every link is created inside a namespace of the lab; the machine's own
# interfaces and routes are never touched, and the command runs only after a check that its
# namespace holds nothing but the lab's two adapters. docs/lab.md describes the whole lab.
#
#   lab.sh run [options] -- COMMAND [ARGS...]
#   lab.sh ctl SUBCOMMAND ...        (from inside COMMAND: "$TRELLION_LAB_CTL" SUBCOMMAND ...)
#   lab.sh cleanup
set -Eeuo pipefail
shopt -s nullglob

lab_script=$(readlink -f "${BASH_SOURCE[0]}")
readonly lab_script
lab_dir=$(dirname "$lab_script")
readonly lab_dir
# The lab's tools live in sbin; callers such as ctest may not have it on their PATH.
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:${PATH:-}"

readonly skip_status=77   # the lab cannot be built on this machine
readonly fault_status=125 # the lab was started but went wrong (or failed its safety check)
readonly usage_status=2
readonly state_root=/run/trellion-lab
readonly client_lan0=198.51.100.20 client_lan1=203.0.113.5
# The benchmarking network (RFC 2544) of --wide: the client's lan2 and one responder for many
# addresses.
readonly wide_network=198.18.0.0/16 client_lan2=198.18.0.20
readonly gateway_ip=198.51.100.1 second_gateway_ip=203.0.113.1 dns_ip=198.51.100.53
readonly client_hostname=labclient
readonly python=/usr/bin/python3

# What a failure while building means: the machine cannot do it (77) until the first lab
# namespaces exist, a fault of the lab afterwards.
fail_status=$skip_status

say() { printf 'lab: %s\n' "$*" >&2; }
die() {
    say "$*"
    exit "$fail_status"
}
usage() {
    say "$*"
    sed -n '8,10p' "$lab_script" | sed 's/^#  */usage: /' >&2
    exit "$usage_status"
}
on_error() {
    say "failed at line $1: $2"
    exit "$fail_status"
}
trap 'on_error "$LINENO" "$BASH_COMMAND"' ERR

# ---------------------------------------------------------------------------------------------
# Names and addresses

# A host address the lab may use: TEST-NET-2 or TEST-NET-3, .1 to .254, without leading zeros.
is_lab_ip() {
    [[ $1 =~ ^(198\.51\.100|203\.0\.113)\.(25[0-4]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]?)$ ]]
}
is_dns_name() {
    [[ ${#1} -le 253 && $1 =~ ^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$ ]]
}
# Every lab interface gets a fixed, locally administered MAC made from its address, so tests
# can predict it: 198.51.100.7 has 02:00:c6:33:64:07.
mac_of() {
    local a b c d
    IFS=. read -r a b c d <<<"$1"
    printf '02:00:%02x:%02x:%02x:%02x' "$a" "$b" "$c" "$d"
}
segment_of() {
    if [[ $1 == 198.51.100.* ]]; then echo br0; else echo br1; fi
}
# A host's MAC: the one given with --mac, else the one made from its address.
host_mac_of() { echo "${host_mac[$1]:-$(mac_of "$1")}"; }
is_mac() { [[ $1 =~ ^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$ ]]; }
host_ns() { echo "$prefix-h${1//./-}"; }
port_of() {
    local a b c d
    IFS=. read -r a b c d <<<"$1"
    echo "p$c-$d"
}
set_prefix() {
    [[ $1 =~ ^trl[0-9]+$ ]] || usage "not a lab prefix: $1"
    prefix=$1
    state_dir=$state_root/$prefix
    bridge_ns=$prefix-bridge
    client_ns=$prefix-client
    netns_etc=/etc/netns/$client_ns
}

# ---------------------------------------------------------------------------------------------
# Small tools

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || die "missing tool: $tool"
    done
}
# shellcheck source=tests/support/wait_until.sh
source "$lab_dir/../support/wait_until.sh"
ns_exists() { [[ -e /run/netns/$1 ]]; }
ns_sysctl() {
    local ns=$1
    shift
    ip netns exec "$ns" sysctl -q -w "$@" >/dev/null
}
listening() { # NS PROTO PORT
    [[ -n $(ip netns exec "$1" ss -Hln"$2" "sport = :$3") ]]
}
not_listening() { ! listening "$@"; }
start_time_of() {
    local stat rest fields
    stat=$(<"/proc/$1/stat") || return 1
    rest=${stat##*) }
    read -r -a fields <<<"$rest"
    echo "${fields[19]}"
}
log_tail() {
    if [[ -f $1 ]]; then tail -n 5 "$1" | sed 's/^/lab:   /' >&2; fi
}
# Alive and not yet reaped.
process_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [[ ${stat##*) } != Z* ]]
}
process_gone() { ! process_running "$1"; }

# ---------------------------------------------------------------------------------------------
# Removing labs

# A run owns the names that carry its pid; it is over once that process is gone (or the pid
# now belongs to a process that started at another time).
run_is_alive() {
    local pid=${1#trl} owner_pid owner_start
    [[ -d /proc/$pid ]] || return 1
    if read -r owner_pid owner_start 2>/dev/null <"$state_root/$1/owner"; then
        [[ $owner_pid == "$pid" && $(start_time_of "$pid" 2>/dev/null) == "$owner_start" ]]
    fi
}
# Ends every process inside a namespace (servers, the command and its children), then
# deletes the namespace; its interfaces go with it.
remove_namespace() {
    local ns=$1 pids
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    if [[ -n $pids ]]; then
        # shellcheck disable=SC2086 # a list of pids
        kill -TERM $pids 2>/dev/null || true
        if ! wait_until 2 no_processes_in "$ns"; then
            pids=$(ip netns pids "$ns" 2>/dev/null || true)
            # shellcheck disable=SC2086
            kill -KILL $pids 2>/dev/null || true
            wait_until 2 no_processes_in "$ns" || true
        fi
    fi
    ip netns delete "$ns" 2>/dev/null || true
}
no_processes_in() { [[ -z $(ip netns pids "$1" 2>/dev/null) ]]; }

remove_lab() { # PREFIX
    local ns
    for ns in $(ip netns list | awk '{print $1}'); do
        [[ $ns == "$1"-* ]] && remove_namespace "$ns"
    done
    rm -rf "/etc/netns/$1-client" "${state_root:?}/$1"
}

cleanup_dead_runs() {
    local name prefixes=() p link
    for name in $(ip netns list | awk '{print $1}'); do
        [[ $name =~ ^(trl[0-9]+)- ]] && prefixes+=("${BASH_REMATCH[1]}")
    done
    for name in /etc/netns/trl* "$state_root"/trl*; do
        [[ ${name##*/} =~ ^(trl[0-9]+)(-client)?$ ]] && prefixes+=("${BASH_REMATCH[1]}")
    done
    for p in $(printf '%s\n' "${prefixes[@]}" | sort -u); do
        run_is_alive "$p" || remove_lab "$p"
    done
    # The lab never makes links in the machine's own namespace; remove any that carry a dead
    # run's name all the same.
    for link in $(ip -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}'); do
        if [[ $link =~ ^(trl[0-9]+) ]] && ! run_is_alive "${BASH_REMATCH[1]}"; then
            ip link delete "$link" 2>/dev/null || true
        fi
    done
}

# ---------------------------------------------------------------------------------------------
# Building the lab

make_namespace() {
    ip netns add "$1" || die "cannot create network namespaces here"
    # IPv4 only: no link-local IPv6 chatter, and nothing the safety check must reason about.
    ns_sysctl "$1" net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
    ip -n "$1" link set lo up
}

make_bridges() {
    make_namespace "$bridge_ns"
    local bridge
    for bridge in br0 br1; do # br0: 198.51.100.0/24, br1: 203.0.113.0/24
        ip -n "$bridge_ns" link add "$bridge" type bridge stp_state 0 ||
            die "cannot create a bridge in a network namespace"
        ip -n "$bridge_ns" link set "$bridge" up
    done
    if [[ -n $wide_count ]]; then # br2: 198.18.0.0/16
        ip -n "$bridge_ns" link add br2 type bridge stp_state 0
        ip -n "$bridge_ns" link set br2 up
    fi
}

# plug NS IFACE ADDRESS INDEX: a veth pair from NS to the bridge of ADDRESS's network.
plug() {
    local ns=$1 iface=$2 ip=$3 index=$4 port
    local mac
    if [[ $ns == "$client_ns" ]]; then
        port=c-$iface
        mac=$(mac_of "$ip")
    else
        port=$(port_of "$ip")
        mac=$(host_mac_of "$ip")
    fi
    ip -n "$ns" link add "$iface" ${index:+index "$index"} address "$mac" \
        type veth peer name "$port" netns "$bridge_ns" || die "cannot create veth pairs"
    ip -n "$bridge_ns" link set "$port" master "$(segment_of "$ip")" up
    ip -n "$ns" addr add "$ip/24" dev "$iface"
}

make_client() {
    make_namespace "$client_ns"
    # Fixed interface numbers keep the adapter table in the order lo, lan0, lan1.
    plug "$client_ns" lan0 "$client_lan0" 2
    plug "$client_ns" lan1 "$client_lan1" 3
    ip -n "$client_ns" link set lan0 up
    ip -n "$client_ns" link set lan1 up
    if [[ -n $wide_count ]]; then
        # lan2 has no gateway, so the adapter table's first usable adapter stays lan0.
        ip -n "$client_ns" link add lan2 index 4 address "$(mac_of "$client_lan2")" \
            type veth peer name c-lan2 netns "$bridge_ns"
        ip -n "$bridge_ns" link set c-lan2 master br2 up
        ip -n "$client_ns" addr add "$client_lan2/16" dev lan2
        ip -n "$client_ns" link set lan2 up
    fi
    ip -n "$client_ns" route add default via "$gateway_ip" dev lan0
    # lan1 is a second usable adapter: it has a default gateway too, behind lan0's.
    ip -n "$client_ns" route add default via "$second_gateway_ip" dev lan1 metric 200
    if [[ -n $no_carrier ]]; then
        # The cable is pulled: the bridge's end goes down, the client's adapter loses its
        # carrier and keeps its address and routes, as a static set-up does.
        ip -n "$bridge_ns" link set "c-$no_carrier" down
        wait_until 5 no_carrier_on "$no_carrier" || die "$no_carrier kept its carrier"
    fi
}
no_carrier_on() { [[ $(ip netns exec "$client_ns" cat "/sys/class/net/$1/carrier" 2>/dev/null) == 0 ]]; }
carrier_on() { [[ $(ip netns exec "$client_ns" cat "/sys/class/net/$1/carrier" 2>/dev/null) == 1 ]]; }

make_host() {
    local ip=$1 ns
    ns=$(host_ns "$ip")
    make_namespace "$ns"
    plug "$ns" eth0 "$ip" ""
    if [[ -n ${host_responder[$ip]:-} ]]; then
        ip -n "$ns" link set dev eth0 arp off
    fi
    ip -n "$ns" link set eth0 up
    # Web servers started for an unprivileged caller bind port 80 without privileges.
    ns_sysctl "$ns" net.ipv4.ip_unprivileged_port_start=80
}

start_dns() {
    local ns log=$state_dir/dnsmasq.log ip name
    ns=$(host_ns "$dns_ip")
    local args=(--keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts
        --bind-interfaces --listen-address="$dns_ip"
        --local=/#/ # every name is answered here: unknown ones with NXDOMAIN, at once
        --pid-file="$state_dir/dnsmasq.pid" --dhcp-leasefile="$state_dir/dnsmasq.leases"
        --log-queries --log-facility="$log")
    if [[ -n $gateway_name ]]; then
        args+=(--host-record="$gateway_name,$gateway_ip")
    fi
    for ip in "${host_order[@]}"; do
        if [[ -n ${host_name[$ip]:-} ]]; then
            args+=(--host-record="${host_name[$ip]},$ip")
        fi
    done
    for name in "${dns_a[@]}"; do
        args+=(--address="/${name%%=*}/${name#*=}")
    done
    ip netns exec "$ns" dnsmasq "${args[@]}" </dev/null >>"$log" 2>&1 &
    wait_until 5 listening "$ns" u 53 || {
        log_tail "$log"
        die "the lab's name server did not start"
    }
}

# start_web IP DIR AS: AS is root, or nobody for a request relayed from an unprivileged caller.
start_web() {
    local ip=$1 dir=$2 as=$3 ns log
    ns=$(host_ns "$ip")
    log=$state_dir/web-$ip.log
    ns_exists "$ns" || { say "no lab host $ip" && return 1; }
    [[ -x $python ]] || { say "missing tool: $python" && return 1; }
    if listening "$ns" t 80; then
        say "a web server already runs on $ip"
        return 1
    fi
    local server=("$python" -m http.server 80 --bind "$ip" --directory "$dir")
    if [[ $as == nobody ]]; then
        server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all
            --bounding-set=-all --no-new-privs -- "${server[@]}")
    fi
    setsid ip netns exec "$ns" "${server[@]}" </dev/null >>"$log" 2>&1 &
    wait_until 5 listening "$ns" t 80 || {
        log_tail "$log"
        say "the web server on $ip did not start"
        return 1
    }
}

stop_web() {
    local ip=$1 ns pids
    ns=$(host_ns "$ip")
    ns_exists "$ns" || { say "no lab host $ip" && return 1; }
    pids=$(ip netns exec "$ns" ss -Hltnp "sport = :80" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u)
    [[ -n $pids ]] || { say "no web server runs on $ip" && return 1; }
    # shellcheck disable=SC2086 # a list of pids
    kill -TERM $pids
    wait_until 5 not_listening "$ns" t 80 || { say "the web server on $ip did not stop" && return 1; }
}

# The --wide host: one namespace whose responder answers for many addresses of the
# benchmarking network; its interface has no address and no ARP of its own.
start_wide_responder() {
    local ns=$prefix-wide log=$state_dir/responder-wide.log pid ns_inode
    make_namespace "$ns"
    ip -n "$ns" link add eth0 address 02:00:c6:12:00:02 type veth peer name pwide netns "$bridge_ns"
    ip -n "$bridge_ns" link set pwide master br2 up
    ip -n "$ns" link set dev eth0 arp off
    ip -n "$ns" link set eth0 up
    ip netns exec "$ns" "$TRELLION_ARP_RESPONDER" --interface eth0 --spread "$wide_network" \
        --count "$wide_count" --list "$state_dir/wide-hosts" </dev/null >>"$log" 2>&1 &
    pid=$!
    ns_inode=$(stat -L -c %i "/run/netns/$ns")
    wait_until 5 responder_ready "$pid" "$ns_inode" || {
        log_tail "$log"
        die "the ARP responder for $wide_count addresses did not start"
    }
    chmod 0644 "$state_dir/wide-hosts"
}

# Ready once it has entered the host's namespace and opened its packet socket there.
responder_ready() { # PID NETNS-INODE
    [[ -d /proc/$1 && $(stat -L -c %i "/proc/$1/ns/net" 2>/dev/null) == "$2" &&
        $(wc -l <"/proc/$1/net/packet" 2>/dev/null || echo 0) -gt 1 ]]
}

start_responder() {
    local ip=$1 mode=$2 ns log pid ns_inode
    ns=$(host_ns "$ip")
    log=$state_dir/responder-$ip.log
    ip netns exec "$ns" "$TRELLION_ARP_RESPONDER" --interface eth0 --ip "$ip" --mode "$mode" \
        </dev/null >>"$log" 2>&1 &
    pid=$!
    ns_inode=$(stat -L -c %i "/run/netns/$ns")
    if ! wait_until 5 responder_ready "$pid" "$ns_inode"; then
        log_tail "$log"
        if [[ -d /proc/$pid ]]; then
            say "the ARP responder on $ip has opened no packet socket yet; going on"
        else
            die "the ARP responder on $ip did not start"
        fi
    fi
}

# The name responder of a host: its mDNS and NetBIOS names (tests/lab/name_responder.py).
start_name_responder() {
    local ip=$1 ns log args=()
    ns=$(host_ns "$ip")
    log=$state_dir/names-$ip.log
    args=(--ip "$ip" --mac "$(host_mac_of "$ip")")
    [[ -n ${host_mdns[$ip]:-} ]] && args+=(--mdns "${host_mdns[$ip]}")
    [[ -n ${host_netbios[$ip]:-} ]] && args+=(--netbios "${host_netbios[$ip]}")
    setsid ip netns exec "$ns" "$python" "$lab_dir/name_responder.py" "${args[@]}" \
        </dev/null >>"$log" 2>&1 &
    if [[ -n ${host_mdns[$ip]:-} ]] && ! wait_until 5 listening "$ns" u 5353; then
        log_tail "$log"
        die "the mDNS responder on $ip did not start"
    fi
    if [[ -n ${host_netbios[$ip]:-} ]] && ! wait_until 5 listening "$ns" u 137; then
        log_tail "$log"
        die "the NetBIOS responder on $ip did not start"
    fi
}

# The client's resolver files; `ip netns exec` mounts them over /etc for the command. The lab's
# name server answers every lookup and the machine's own hosts entries play no part.
write_client_etc() {
    mkdir -p "$netns_etc"
    printf 'nameserver %s\noptions timeout:1 attempts:2\n' "$dns_ip" >"$netns_etc/resolv.conf"
    printf '127.0.0.1\tlocalhost\n127.0.1.1\t%s\n' "$client_hostname" >"$netns_etc/hosts"
    if [[ -f /etc/nsswitch.conf ]]; then
        { grep -v '^hosts:' /etc/nsswitch.conf || true; echo 'hosts: files dns'; } >"$netns_etc/nsswitch.conf"
    fi
}

write_ctl() {
    mkfifo -m 0622 "$state_dir/ctl.fifo"
    mkdir -m 0755 "$state_dir/replies"
    printf '#!/bin/sh\nexec bash %q ctl --prefix %q "$@"\n' "$lab_script" "$prefix" >"$state_dir/ctl"
    chmod 0755 "$state_dir/ctl"
}

# Carries out ctl requests of an unprivileged command (run --as-nobody), which cannot enter
# the lab's namespaces itself. Web servers it starts run as nobody, so a request can serve
# nothing its caller could not read anyway. Ends when the lab's run ends.
relay_ctl() {
    trap - ERR
    set +eE
    local first rest line words id output status owner=$$
    exec 3<>"$state_dir/ctl.fifo"
    while kill -0 "$owner" 2>/dev/null; do
        # Only the wait for a request's first byte has a time limit (to see the run end): a
        # limit on the whole line would drop the part read so far when the writer is slow. A
        # byte read as the limit ran out is kept (read stores it and reports the time-out).
        first=''
        IFS= read -r -t 1 -n 1 first <&3
        [[ -n $first ]] || continue
        IFS= read -r rest <&3
        line=$first$rest
        IFS=$'\t' read -r -a words <<<"$line"
        id=${words[0]:-}
        [[ $id =~ ^[0-9]+-[0-9]+$ ]] || continue
        output=$(ctl_dispatch nobody "${words[@]:1}" 2>&1)
        status=$?
        printf '%s\n%s\n' "$status" "$output" >"$state_dir/replies/.$id"
        mv -f "$state_dir/replies/.$id" "$state_dir/replies/$id"
    done
}

# ---------------------------------------------------------------------------------------------
# Inside the client

# Passes only when this process runs in the lab's client namespace and that namespace holds
# exactly lo, lan0 and lan1 with the lab's addresses and routes.
check_client() {
    local netns=$1 links addresses route problems=()
    if [[ $(stat -L -c %d:%i /proc/self/ns/net) != $(stat -L -c %d:%i "/run/netns/$netns" 2>/dev/null) ]]; then
        problems+=("not inside the lab namespace $netns")
    fi
    local want_links="lan0 lan1 lo" want_addresses="lan0=$client_lan0/24 lan1=$client_lan1/24"
    if [[ -n ${TRELLION_LAB_WIDE_HOSTS:-} ]]; then
        want_links="lan0 lan1 lan2 lo"
        want_addresses+=" lan2=$client_lan2/16"
    fi
    links=$(ip -o link show | awk -F': ' '{sub(/@.*/, "", $2); print $2}' | sort | paste -sd' ')
    [[ $links == "$want_links" ]] || problems+=("interfaces are [$links], not [$want_links]")
    addresses=$(ip -o -4 addr show | awk '{print $2 "=" $4}' | sort | paste -sd' ')
    [[ $addresses == "$want_addresses lo=127.0.0.1/8" ]] ||
        problems+=("IPv4 addresses are [$addresses]")
    [[ -z $(ip -o -6 addr show) ]] || problems+=("IPv6 addresses are present")
    while read -r route; do
        case $route in
            "default via $gateway_ip dev lan0"*) ;;
            "default via $second_gateway_ip dev lan1 metric 200"*) ;;
            "198.51.100.0/24 dev lan0 "*) ;;
            "203.0.113.0/24 dev lan1 "*) ;;
            "$wide_network dev lan2 "*) [[ -n ${TRELLION_LAB_WIDE_HOSTS:-} ]] ||
                problems+=("unexpected route: $route") ;;
            *) problems+=("unexpected route: $route") ;;
        esac
    done < <(ip -4 route show table main)
    if ((${#problems[@]})); then
        printf 'lab: SAFETY CHECK FAILED: %s\n' "${problems[@]}" >&2
        return 1
    fi
}

# Runs as `ip netns exec CLIENT unshare --uts lab.sh _client ...`: names the machine, checks the
# namespace, hides the machine's name cache and starts the command.
enter_client() {
    local netns=$1 nobody_home=$2
    shift 2
    [[ ${1:-} == -- ]] && shift
    echo "$client_hostname" >/proc/sys/kernel/hostname
    check_client "$netns" || exit "$fault_status"
    if [[ -S /run/nscd/socket ]]; then
        mount -t tmpfs -o size=16k,mode=0755 lab-no-nscd /run/nscd
    fi
    if [[ -n $nobody_home ]]; then
        export HOME=$nobody_home USER=nobody LOGNAME=nobody TMPDIR=$nobody_home/tmp
        export XDG_CONFIG_HOME=$nobody_home/config XDG_CACHE_HOME=$nobody_home/cache
        export XDG_DATA_HOME=$nobody_home/data XDG_RUNTIME_DIR=$nobody_home/runtime
        exec setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all \
            --bounding-set=-all --no-new-privs -- "$@"
    fi
    exec "$@"
}

# ---------------------------------------------------------------------------------------------
# Subcommands

declare -A host_name=() host_web=() host_responder=() host_mac=() host_mdns=() host_netbios=()
host_order=()
dns_a=()
gateway_name=""
no_carrier=""
wide_count=""
as_nobody=0
prefix="" state_dir="" bridge_ns="" client_ns="" netns_etc=""
lab_started=0 command_pid="" relay_pid=""

add_host() {
    local ip=$1
    is_lab_ip "$ip" || usage "not a lab host address (198.51.100.1-254 or 203.0.113.1-254): $ip"
    [[ $ip != "$client_lan0" && $ip != "$client_lan1" ]] || usage "$ip is the client's own address"
    [[ " ${host_order[*]} " == *" $ip "* ]] || host_order+=("$ip")
}

parse_run_options() {
    host_order=("$gateway_ip" "$dns_ip")
    local arg ip value
    while (($#)); do
        arg=$1
        case $arg in
            --) shift && break ;;
            --as-nobody) as_nobody=1 && shift && continue ;;
            --host | --gateway-name | --dns-a | --web | --responder | --no-carrier | --mac | --mdns | \
                --netbios | --wide)
                (($# >= 2)) || usage "$arg needs a value"
                value=$2
                shift 2
                ;;
            *) usage "unknown option: $arg" ;;
        esac
        case $arg in
            --host)
                ip=${value%%=*}
                [[ $ip != "$gateway_ip" ]] || usage "the gateway always exists; name it with --gateway-name"
                [[ $ip != "$dns_ip" ]] || usage "$dns_ip is the lab's name server"
                [[ -z ${host_name[$ip]+set} ]] || usage "--host $ip given twice"
                add_host "$ip"
                host_name[$ip]=""
                if [[ $value == *=* ]]; then
                    is_dns_name "${value#*=}" || usage "not a host name: ${value#*=}"
                    host_name[$ip]=${value#*=}
                fi
                ;;
            --gateway-name)
                is_dns_name "$value" || usage "not a host name: $value"
                gateway_name=$value
                ;;
            --wide)
                if [[ ! $value =~ ^[1-9][0-9]{0,4}$ ]] || ((value > 16000)); then
                    usage "--wide takes a number of hosts, 1 to 16000"
                fi
                wide_count=$value
                ;;
            --no-carrier)
                [[ $value == lan0 || $value == lan1 ]] || usage "--no-carrier takes lan0 or lan1"
                no_carrier=$value
                ;;
            --dns-a)
                [[ $value == *=* ]] || usage "--dns-a needs NAME=IP"
                is_dns_name "${value%%=*}" || usage "not a host name: ${value%%=*}"
                is_lab_ip "${value#*=}" || usage "--dns-a may only point into the lab: ${value#*=}"
                dns_a+=("$value")
                ;;
            --web)
                [[ $value == *:* ]] || usage "--web needs IP:DIR"
                ip=${value%%:*}
                [[ -d ${value#*:} ]] || usage "no such directory: ${value#*:}"
                add_host "$ip"
                [[ -z ${host_web[$ip]:-} ]] || usage "--web $ip given twice"
                host_web[$ip]=$(readlink -f "${value#*:}")
                ;;
            --responder)
                [[ $value == *:* ]] || usage "--responder needs IP:MODE"
                ip=${value%%:*}
                [[ ${value#*:} =~ ^[A-Za-z0-9_.-]+$ ]] || usage "not a responder mode: ${value#*:}"
                [[ $ip != "$dns_ip" ]] || usage "the name server keeps the kernel's ARP"
                add_host "$ip"
                [[ -z ${host_responder[$ip]:-} ]] || usage "--responder $ip given twice"
                host_responder[$ip]=${value#*:}
                ;;
            --mac)
                [[ $value == *=* ]] || usage "--mac needs IP=MAC"
                ip=${value%%=*}
                is_mac "${value#*=}" || usage "not a MAC address (aa:bb:cc:dd:ee:ff): ${value#*=}"
                [[ $ip != "$dns_ip" && $ip != "$gateway_ip" ]] || usage "--mac is for added hosts"
                add_host "$ip"
                host_mac[$ip]=${value#*=}
                ;;
            --mdns | --netbios)
                [[ $value == *=* ]] || usage "$arg needs IP=NAME"
                ip=${value%%=*}
                [[ ${value#*=} =~ ^[A-Za-z0-9][A-Za-z0-9.-]{0,62}$ ]] || usage "not a name: ${value#*=}"
                [[ $ip != "$dns_ip" ]] || usage "$dns_ip is the lab's name server"
                add_host "$ip"
                if [[ $arg == --mdns ]]; then host_mdns[$ip]=${value#*=}; else host_netbios[$ip]=${value#*=}; fi
                ;;
        esac
    done
    (($#)) || usage "no command given after --"
    command_args=("$@")
}

teardown() {
    trap - ERR
    set +eE
    ((lab_started)) || return 0
    if [[ -n $command_pid ]] && process_running "$command_pid"; then
        kill -TERM "$command_pid" 2>/dev/null
        wait_until 5 process_gone "$command_pid"
    fi
    [[ -n $relay_pid ]] && kill "$relay_pid" 2>/dev/null
    remove_lab "$prefix"
    lab_started=0
}

on_signal() {
    say "stopped by SIG$1; tearing the lab down"
    if [[ -n $command_pid ]]; then
        kill -"$1" "$command_pid" 2>/dev/null || true
    fi
    exit $((128 + $2))
}

cmd_run() {
    parse_run_options "$@"
    [[ $EUID -eq 0 ]] || die "the lab needs root to build network namespaces"
    need ip ss sysctl dnsmasq unshare setsid awk
    if ((as_nobody)); then
        need setpriv
        if ! getent passwd nobody >/dev/null || ! getent group nogroup >/dev/null; then
            die "no user nobody or group nogroup"
        fi
    fi
    if ((${#host_web[@]} + ${#host_mdns[@]} + ${#host_netbios[@]})); then
        [[ -x $python ]] || die "missing tool: $python"
    fi
    if ((${#host_responder[@]})) || [[ -n $wide_count ]]; then
        [[ -n ${TRELLION_ARP_RESPONDER:-} && -x ${TRELLION_ARP_RESPONDER:-} ]] ||
            die "no ARP responder: TRELLION_ARP_RESPONDER is not set to a program"
    fi

    cleanup_dead_runs
    set_prefix "trl$$"
    trap teardown EXIT
    trap 'on_signal INT 2' INT
    trap 'on_signal TERM 15' TERM
    trap 'on_signal HUP 1' HUP
    mkdir -m 0711 "$state_root" 2>/dev/null || [[ -d $state_root && ! -L $state_root ]]
    mkdir -m 0711 "$state_dir"
    lab_started=1
    echo "$$ $(start_time_of $$)" >"$state_dir/owner"

    make_bridges
    make_client
    fail_status=$fault_status

    local ip
    for ip in "${host_order[@]}"; do
        make_host "$ip"
    done
    start_dns
    for ip in "${!host_web[@]}"; do
        start_web "$ip" "${host_web[$ip]}" root || die "cannot serve ${host_web[$ip]} on $ip"
    done
    for ip in "${!host_responder[@]}"; do
        start_responder "$ip" "${host_responder[$ip]}"
    done
    export TRELLION_LAB_WIDE_HOSTS=""
    if [[ -n $wide_count ]]; then
        start_wide_responder
        TRELLION_LAB_WIDE_HOSTS=$state_dir/wide-hosts
    fi
    for ip in $(printf '%s\n' "${!host_mdns[@]}" "${!host_netbios[@]}" | sort -u); do
        start_name_responder "$ip"
    done
    write_client_etc
    write_ctl
    relay_ctl &
    relay_pid=$!

    local nobody_home=""
    if ((as_nobody)); then
        nobody_home=$state_dir/home
        mkdir -m 0700 "$nobody_home"
        mkdir -m 0700 "$nobody_home"/{config,cache,data,runtime,tmp}
        chown -R nobody:nogroup "$nobody_home"
    fi

    export TRELLION_LAB=1 TRELLION_LAB_CTL=$state_dir/ctl TRELLION_LAB_PREFIX=$prefix
    export TRELLION_LAB_NO_CARRIER=$no_carrier
    ip netns exec "$client_ns" unshare --uts -- \
        bash "$lab_script" _client "$client_ns" "$nobody_home" -- "${command_args[@]}" <&0 &
    command_pid=$!
    local status=0
    wait "$command_pid" || status=$?
    command_pid=""
    exit "$status"
}

ctl_dispatch() { # AS SUBCOMMAND ARGS...
    local as=$1 sub=${2:-} ip=${3:-}
    # The client's neighbour table, where waiting for the kernel's timers would take minutes:
    # every entry's lifetime runs out (flush), or one entry's reachable time does (stale; the
    # entry keeps the MAC of the lab host that has the address, or the lab's MAC for it).
    case $sub:$# in
        adapter-down:3 | adapter-up:3 | cable-out:3 | cable-in:3)
            # The client's own adapter: taken down and up again (as a suspend or an
            # administrator does), or its cable pulled and plugged in (it keeps its address and
            # routes, as with --no-carrier).
            [[ $ip == lan0 || $ip == lan1 ]] || { say "$sub takes lan0 or lan1" && return 2; }
            case $sub in
                adapter-down) ip -n "$client_ns" link set "$ip" down ;;
                adapter-up)
                    ip -n "$client_ns" link set "$ip" up
                    # Going down took its default route with it.
                    if [[ $ip == lan0 ]]; then
                        ip -n "$client_ns" route replace default via "$gateway_ip" dev lan0
                    else
                        ip -n "$client_ns" route replace default via "$second_gateway_ip" dev lan1 metric 200
                    fi
                    ;;
                cable-out)
                    ip -n "$bridge_ns" link set "c-$ip" down
                    wait_until 5 no_carrier_on "$ip" || { say "$ip kept its carrier" && return 1; }
                    ;;
                cable-in)
                    ip -n "$bridge_ns" link set "c-$ip" up
                    wait_until 5 carrier_on "$ip" || { say "$ip got no carrier" && return 1; }
                    ;;
            esac
            return
            ;;
        neigh-flush:2)
            ip -n "$client_ns" -4 neigh flush dev lan0
            ip -n "$client_ns" -4 neigh flush dev lan1
            return
            ;;
        neigh-stale:3)
            is_lab_ip "$ip" || { say "not a lab host address: $ip" && return 2; }
            local dev=lan0 mac
            [[ $(segment_of "$ip") == br0 ]] || dev=lan1
            mac=$(mac_of "$ip")
            if ns_exists "$(host_ns "$ip")"; then # its MAC now (--mac, set-mac)
                mac=$(ip -n "$(host_ns "$ip")" -br link show eth0 | awk '{print $3}')
            fi
            ip -n "$client_ns" neigh replace "$ip" lladdr "$mac" nud stale dev "$dev"
            return
            ;;
    esac
    (($# >= 3)) || { say "usage: ctl host-down IP | host-up IP | web-stop IP | web-start IP DIR | set-mac IP MAC | neigh-flush | neigh-stale IP | adapter-down|adapter-up|cable-out|cable-in lan0|lan1" && return 2; }
    is_lab_ip "$ip" || { say "not a lab host address: $ip" && return 2; }
    ns_exists "$(host_ns "$ip")" || { say "no lab host $ip" && return 1; }
    case $sub:$# in
        host-down:3) ip -n "$(host_ns "$ip")" link set eth0 down ;;
        host-up:3) ip -n "$(host_ns "$ip")" link set eth0 up ;;
        web-stop:3) stop_web "$ip" ;;
        set-mac:4)
            is_mac "$4" || { say "not a MAC address: $4" && return 2; }
            # The host announces its new MAC (gratuitous ARP), as hosts do when theirs changes.
            ns_sysctl "$(host_ns "$ip")" net.ipv4.conf.eth0.arp_notify=1
            ip -n "$(host_ns "$ip")" link set eth0 address "$4"
            ;;
        web-start:4)
            [[ -d $4 ]] || { say "no such directory: $4" && return 2; }
            start_web "$ip" "$(readlink -f "$4")" "$as"
            ;;
        *) say "unknown ctl request: $sub (with $(($# - 2)) arguments)" && return 2 ;;
    esac
}

# An unprivileged caller hands its request to the run's relay and waits for the answer.
relay_request() {
    local id="$$-$RANDOM$RANDOM" line arg reply status
    for arg in "$@"; do
        [[ $arg != *[$'\t\n']* ]] || { say "ctl arguments may not hold tabs or line breaks" && return 2; }
    done
    line=$(printf '%s\t' "$id" "$@")
    # shellcheck disable=SC2016 # the script is for the inner shell
    timeout 10 bash -c 'printf "%s\n" "$1" >"$2"' _ "${line%$'\t'}" "$state_dir/ctl.fifo" ||
        { say "the lab does not answer" && return "$fault_status"; }
    reply=$state_dir/replies/$id
    wait_until 60 test -f "$reply" || { say "the lab did not answer in time" && return "$fault_status"; }
    status=$(head -n 1 "$reply")
    tail -n +2 "$reply" | sed '/^$/d' >&2
    return "$status"
}

cmd_ctl() {
    fail_status=1
    [[ ${1:-} == --prefix ]] || set -- --prefix "${TRELLION_LAB_PREFIX:-}" "$@"
    set_prefix "${2:-}"
    shift 2
    [[ ${1:-} == ctl ]] && shift
    [[ -d $state_dir ]] || die "no lab $prefix is running"
    if [[ $EUID -eq 0 ]]; then
        ctl_dispatch root "$@"
    else
        relay_request "$@"
    fi
}

cmd_cleanup() {
    [[ $EUID -eq 0 ]] || die "cleanup needs root"
    cleanup_dead_runs
}

main() {
    local sub=${1:-}
    (($#)) && shift
    case $sub in
        run) cmd_run "$@" ;;
        ctl) cmd_ctl "$@" || exit $? ;;
        cleanup) cmd_cleanup ;;
        _client) enter_client "$@" ;; # internal: the lab's own step inside the client
        _check) check_client "$@" || exit 1 ;; # internal: the safety check alone, for the self-test
        *) usage "unknown subcommand: ${sub:-none}" ;;
    esac
}

main "$@"
