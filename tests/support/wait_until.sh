# Sourced by the test scripts (and the lab): waiting for a condition without a fixed sleep.
# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; fails once SECONDS have passed.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
