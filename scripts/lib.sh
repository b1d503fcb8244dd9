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
    xvfb xauth xdotool libxcb1-dev # the program's live run on a private X server
    lintian desktop-file-utils appstream # the package's checks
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

# tarnex_jack_start NAME: starts a JACK server with the dummy driver at the
# stream's rate and block size, waits until clients reach it, and points
# this shell's clients at it.
tarnex_jack_start() {
    local name=$1 log=${2:-/dev/null} rate period
    rate=$(tarnex_stream_fact sampleRate) || return 1
    period=$(tarnex_stream_fact blockFrames) || return 1
    export JACK_DEFAULT_SERVER=$name
    export JACK_NO_START_SERVER=1
    # Without fd 8, the per-user lock of scripts/test and scripts/with-jack: a
    # server that outlives a killed script must not hold up every later run.
    jackd --no-realtime --name "$name" -d dummy -r "$rate" -p "$period" -C 2 -P 2 \
        </dev/null >"$log" 2>&1 8>&- &
    TARNEX_JACK_PID=$!
    local i
    for i in $(seq 1 100); do
        if jack_lsp >/dev/null 2>&1; then
            return 0
        fi
        if ! kill -0 "$TARNEX_JACK_PID" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "tarnex: the JACK dummy server '$name' did not start" >&2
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
