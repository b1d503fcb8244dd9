# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/test, scripts/run and scripts/bench: package installation,
# the CMake build and the JACK dummy server the real-stream tests play through.
# Source it; it defines functions and changes nothing by itself.

TARNEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TARNEX_JOBS=$(nproc 2>/dev/null || echo 2)

# Everything the build, the tests and the programs need, from Debian.
# librtaudio-dev and jackd2 must come in one apt-get command: librtaudio-dev
# alone pulls in the JACK 1 libraries, which a later jackd2 install removes
# together with librtaudio-dev.
TARNEX_PACKAGES=(
    cmake g++ make pkg-config
    python3 man-db # the manuals' and icons' generators; man and lexgrog check the pages
    librsvg2-bin # the scalable icon rasterised for its test
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    librtaudio-dev libjack-jackd2-dev jackd2
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev fonts-dejavu-core
    libsndfile1-dev libsoxr-dev
    libsystemd-dev # the live encoder's readiness and watchdog for its service
    xvfb xauth xdotool libxcb1-dev # the program's live run on a private X server
    gdb # where the live program's threads are when its run fails
    lintian desktop-file-utils appstream systemd # the package's checks
    zita-njbridge iproute2 nftables vde-switch vde-wirefilter # the studio-to-site bridge and its bad network
)

# What scripts/package needs beyond the build: dpkg-shlibdeps, and file,
# with which CPack finds the programs and libraries to read.
TARNEX_PACKAGE_TOOLS=(dpkg-dev file)

tarnex_missing_packages() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$p"
        fi
    done
}

# tarnex_install [extra packages...]: installs what is missing, as root;
# otherwise prints the exact command and fails.
tarnex_install() {
    local missing
    missing=$(tarnex_missing_packages "${TARNEX_PACKAGES[@]}" "$@" | tr '\n' ' ')
    [ -z "$missing" ] && return 0
    local cmd="apt-get install -y --no-install-recommends $missing"
    if [ "$(id -u)" -ne 0 ]; then
        echo "tarnex: missing Debian packages. As root, run:" >&2
        echo "  apt-get update && DEBIAN_FRONTEND=noninteractive $cmd" >&2
        return 1
    fi
    echo "tarnex: installing $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null || return 1
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing </dev/null >/dev/null || return 1
}

# tarnex_build DIR [cmake options...]: configures (once) and builds.
tarnex_build() {
    local dir=$1
    shift
    cmake -S "$TARNEX_ROOT" -B "$dir" "$@" >/dev/null || return 1
    cmake --build "$dir" -j "$TARNEX_JOBS" -- --no-print-directory || return 1
}

# tarnex_stream_fact NAME: the value of stream::NAME in include/StreamFormat.h
# (sampleRate, blockFrames, pilotFrequency), the one place that names it.
tarnex_stream_fact() {
    local value
    value=$(sed -n "s/^inline constexpr [a-z]* $1 = \([0-9.]*\);.*/\1/p" "$TARNEX_ROOT/include/StreamFormat.h")
    [ -n "$value" ] || { echo "tarnex: no stream::$1 in include/StreamFormat.h" >&2; return 1; }
    printf '%s\n' "$value"
}

TARNEX_JACK_PID=

# The JACK dummy server of scripts/test and scripts/with-jack. JACK keeps a
# registry of at most eight servers by name; a server that is killed rather
# than stopped stays registered until a server of the same name starts again.
# Runs of this user under the lock below never overlap, so one fixed name per
# purpose is safe, and every start takes back what a killed run left. (A
# test's own server, which the tests kill on purpose, has a fixed name of its
# own: TARNEX_OWN_JACK_SERVER in tests/CMakeLists.txt.)
TARNEX_JACK_SERVER=tarnex-test

# tarnex_jack_lock: takes the per-user lock of the runs that open JACK
# clients on fd 8, waiting for the run that holds it. JACK names a client's
# socket after the client and the user, not after the server, and RtAudio's
# client names are fixed: two such runs of one user would take each other's
# clients even on servers of their own.
tarnex_jack_lock() {
    exec 8>"${TMPDIR:-/tmp}/tarnex-test-$(id -u).lock"
    if ! flock -n 8; then
        echo "tarnex: waiting for another test run of this user on this machine to finish" >&2
        flock 8
    fi
}

# tarnex_running PID: whether the process runs (has not ended, not even as a
# zombie its parent has yet to reap).
tarnex_running() {
    local state
    { read -r _ _ state _ <"/proc/$1/stat"; } 2>/dev/null && [ "$state" != Z ]
}

# tarnex_jack_serves PID NAME: whether process PID is a jackd that
# tarnex_jack_exec started for the server NAME and that still runs.
tarnex_jack_serves() {
    local args=()
    mapfile -d '' -t args 2>/dev/null <"/proc/$1/cmdline" || return 1
    [ "${#args[@]}" -ge 4 ] && [ "${args[0]}" = jackd ] && [ "${args[1]}" = --no-realtime ] &&
        [ "${args[2]}" = --name ] && [ "${args[3]}" = "$2" ]
}

# tarnex_jack_pids NAME: the processes of this user that serve NAME.
tarnex_jack_pids() {
    local comm pid
    for comm in /proc/[0-9]*/comm; do
        [ -O "$comm" ] && read -r 2>/dev/null <"$comm" && [ "$REPLY" = jackd ] || continue
        pid=${comm#/proc/} pid=${pid%/comm}
        tarnex_jack_serves "$pid" "$1" && echo "$pid"
    done
    return 0
}

# tarnex_jack_stop_leftover NAME: stops a server NAME of this user that a
# killed run left running, so that a new one can take the name. Stopped
# rather than killed, it leaves JACK's registry.
tarnex_jack_stop_leftover() {
    local name=$1 pid i
    for pid in $(tarnex_jack_pids "$name"); do
        echo "tarnex: stopping the JACK server '$name' a killed run left (pid $pid)" >&2
        kill -TERM "$pid" 2>/dev/null
        for i in $(seq 1 50); do
            tarnex_jack_serves "$pid" "$name" || break
            sleep 0.1
        done
        tarnex_jack_serves "$pid" "$name" && kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

# tarnex_jack_exec NAME: becomes the JACK server NAME (exec), with the dummy
# driver at the stream's rate and block size.
tarnex_jack_exec() {
    local rate period
    rate=$(tarnex_stream_fact sampleRate) || return 1
    period=$(tarnex_stream_fact blockFrames) || return 1
    exec jackd --no-realtime --name "$1" -d dummy -r "$rate" -p "$period" -C 2 -P 2
}

# tarnex_jack_reclaim: takes back the registry entries that killed servers
# of this user left under names no run starts again (the names with process
# ids in them that earlier versions of these scripts and tests used): each
# such server is started once and stopped, which removes its entry. Names
# a server still serves are left alone. Only under the lock: a run that
# holds it may be about to start one of these names itself.
tarnex_jack_reclaim() {
    local registry=/dev/shm/jack-shm-registry name pid i
    [ -r "$registry" ] || return 0
    for name in $(grep -aoE "jack-$(id -u):tarnex-[-a-zA-Z0-9]+:" "$registry" | cut -d: -f2 | sort -u); do
        [ -z "$(tarnex_jack_pids "$name")" ] || continue
        (tarnex_jack_exec "$name") </dev/null >/dev/null 2>&1 8>&- &
        pid=$!
        for i in $(seq 1 50); do
            tarnex_running "$pid" && ! JACK_DEFAULT_SERVER=$name jack_lsp >/dev/null 2>&1 || break
            sleep 0.1
        done
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    return 0
}

# tarnex_jack_start NAME [LOG]: starts the JACK server NAME (after stopping a
# leftover one of that name), waits until clients reach it, and points this
# shell's clients at it.
tarnex_jack_start() {
    local name=$1 log=${2:-/dev/null}
    tarnex_jack_stop_leftover "$name"
    export JACK_DEFAULT_SERVER=$name
    export JACK_NO_START_SERVER=1
    # Without fd 8, the per-user lock: a server that outlives a killed script
    # must not hold up every later run.
    (tarnex_jack_exec "$name") </dev/null >"$log" 2>&1 8>&- &
    TARNEX_JACK_PID=$!
    local i
    for i in $(seq 1 100); do
        if jack_lsp >/dev/null 2>&1; then
            return 0
        fi
        if ! tarnex_running "$TARNEX_JACK_PID"; then
            break
        fi
        sleep 0.1
    done
    echo "tarnex: the JACK dummy server '$name' did not start${2:+ (see $log)}" >&2
    tarnex_jack_stop
    return 1
}

tarnex_jack_stop() {
    [ -n "$TARNEX_JACK_PID" ] || return 0
    kill -TERM "$TARNEX_JACK_PID" 2>/dev/null
    local i
    for i in $(seq 1 50); do
        kill -0 "$TARNEX_JACK_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$TARNEX_JACK_PID" 2>/dev/null
    wait "$TARNEX_JACK_PID" 2>/dev/null
    TARNEX_JACK_PID=
}
