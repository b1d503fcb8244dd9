# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the studio-to-site tests: JACK dummy servers of their own,
# processes started in the background and all of them stopped on every way
# out, bounded waits. Source it after scripts/lib.sh, under the per-user
# JACK lock (ctest's RESOURCE_LOCK jack).

SITES_PIDS=()
SITES_SERVERS=()
SITES_CLEANUPS=()

# sites_stop: ends every process started here (TERM, then KILL after 5 s),
# then every server, then runs the cleanups registered; idempotent.
sites_stop() {
    local pid i
    for pid in "${SITES_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${SITES_PIDS[@]}"; do
        for i in $(seq 1 50); do
            tarnex_running "$pid" || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    SITES_PIDS=()
    for pid in "${SITES_SERVERS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        for i in $(seq 1 50); do
            tarnex_running "$pid" || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    SITES_SERVERS=()
    local cleanup
    for cleanup in "${SITES_CLEANUPS[@]}"; do
        eval "$cleanup" >/dev/null 2>&1
    done
    SITES_CLEANUPS=()
}

# sites_forget PID: a process that was stopped on purpose leaves the list.
sites_forget() {
    local kept=() pid
    for pid in "${SITES_PIDS[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    SITES_PIDS=("${kept[@]}")
}

# sites_server NAME LOG [PERIOD]: starts a JACK dummy server at the stream's
# rate (with the stream's block size unless PERIOD says otherwise) and waits
# until clients reach it; at most 10 s.
sites_server() {
    local name=$1 log=$2 rate period i
    rate=$(tarnex_stream_fact sampleRate) || return 1
    period=${3:-$(tarnex_stream_fact blockFrames)} || return 1
    tarnex_jack_stop_leftover "$name"
    jackd --no-realtime --name "$name" -d dummy -r "$rate" -p "$period" -C 2 -P 2 </dev/null >"$log" 2>&1 8>&- &
    SITES_SERVERS+=($!)
    for i in $(seq 1 100); do
        JACK_DEFAULT_SERVER=$name jack_lsp >/dev/null 2>&1 && return 0
        tarnex_running "$!" || break
        sleep 0.1
    done
    echo "sites: the JACK server '$name' did not start (see $log)" >&2
    return 1
}

# sites_run LOG COMMAND...: starts COMMAND in the background, output into LOG.
sites_run() {
    local log=$1
    shift
    "$@" </dev/null >"$log" 2>&1 8>&- &
    SITES_PIDS+=($!)
}

# sites_wait_port SERVER PORT: waits up to 10 s until the server lists PORT.
sites_wait_port() {
    local i
    for i in $(seq 1 100); do
        JACK_DEFAULT_SERVER=$1 jack_lsp 2>/dev/null | grep -qxF "$2" && return 0
        sleep 0.1
    done
    echo "sites: no port '$2' on '$1'" >&2
    return 1
}

# sites_connect SERVER FROM TO
sites_connect() {
    sites_wait_port "$1" "$2" && sites_wait_port "$1" "$3" &&
        JACK_DEFAULT_SERVER=$1 jack_connect "$2" "$3"
}

# sites_field FILE EXPRESSION: a figure from the last JSON line of FILE, as
# Python writes EXPRESSION of `line` (the parsed object).
sites_field() {
    python3 -c '
import json, sys
lines = [l for l in open(sys.argv[1]) if l.strip()]
line = json.loads(lines[-1]) if lines else {}
print(eval(sys.argv[2]))' "$1" "$2"
}
