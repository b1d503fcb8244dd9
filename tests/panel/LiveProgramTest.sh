#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One live run of the control panel: the real program with the encoder library
# beside it, on a private X server and on a JACK dummy server of the test's
# own. It must come up without a message box, show the pilot's level on its
# output meter once "Stereo" and "modulate" are checked (the server's capture
# ports are silent, so the composite signal is the pilot alone, 0.09 of full
# scale), show an empty meter again once "modulate" is unchecked, report the
# server's end in a box titled "Error" when the server is stopped under it and
# modulate again once the server is back, and, closed the way a window manager
# closes it, unload the library and exit 0. The suite's own JACK server is not
# touched.
# Usage: LiveProgramTest.sh PROGRAM WINDOW_PROBE JACK_SERVER_NAME
set -u
program=$1
probe=$2
server=$3
source "$(dirname "$0")/../../scripts/lib.sh"

# Window coordinates; the central widget fills the window (document mode, no
# menu bar). The clicks land on the check boxes' indicators.
stereo_box=(150 51)
modulate_box=(150 21)
out_meter=(83 32 16 191) # at 13,30 inside the group box "Out" at 70,2

# The bar is v x 301/310 of the meter's height for a level v, 8.7 % for the
# pilot's 0.09; the bounds leave room for antialiased rows at its ends.
pilot_low=7
pilot_high=11

work=$(mktemp -d)
xvfb_pid=
program_pid=

cleanup() {
    local pid
    for pid in $program_pid $xvfb_pid; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    tarnex_jack_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAIL: $*" >&2
    if [ -s "$work/stderr" ]; then
        echo "the program's standard error:" >&2
        cat "$work/stderr" >&2
    fi
    describe_program >&2
    exit 1
}

# For a failure while the program still runs: the titles of the windows it
# shows (a box under another title than the one awaited) and where each of
# its threads is (one held up in a library).
describe_program() {
    [ -n "$program_pid" ] && tarnex_running "$program_pid" || return 0
    local id
    echo "the program's windows:"
    for id in $(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null); do
        echo "  \"$(xdotool getwindowname "$id" 2>/dev/null)\""
    done
    echo "the program's threads:"
    gdb -p "$program_pid" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)'
}

# within SECONDS COMMAND...: retries COMMAND every 0.1 s until it succeeds;
# fails once SECONDS have passed.
within() {
    local tries=$(($1 * 10))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# The test's own JACK server, under the name every test's own server has;
# the program reaches it through JACK_DEFAULT_SERVER. Started again under the
# same name after it was stopped.
start_jack() {
    tarnex_jack_start "$server" "$work/jackd.log" || fail "the JACK server did not start: $(cat "$work/jackd.log")"
}

for tool in Xvfb xauth xdotool jackd jack_lsp gdb; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$program" ] || fail "no program at $program"

# Only clients that hold this cookie reach the display. The entry names no
# display, so it serves whichever number Xvfb picks.
export XAUTHORITY=$work/Xauthority
touch "$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
protocol=$(printf MIT-MAGIC-COOKIE-1 | od -An -tx1 | tr -d ' \n')
echo "ffff 0000  0000  0012 $protocol 0010 $cookie" | xauth nmerge - ||
    fail "cannot write the X authority file"

Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 320x256x24 \
    3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_ready() {
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xvfb.log")"
    grep -qx '[0-9]\+' "$work/display"
}
within 10 display_ready || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY

# The audio libraries the encoder library brings in (RtAudio, and through it
# JACK, ALSA and PulseAudio) keep allocations for the whole process. The
# program unloads them together with the encoder library, and from then on
# the address sanitizer's leak checker no longer sees them referenced;
# preloaded (behind the sanitizer's runtime, which must come first) they
# stay mapped.
preload=
asan_runtime=$(ldd "$program" | awk '$1 ~ /^libasan\./ { print $3 }')
if [ -n "$asan_runtime" ]; then
    preload="$asan_runtime librtaudio.so.6"
fi
thread_sanitizer=
ldd "$program" | grep -q libtsan && thread_sanitizer=1

start_jack

# The program runs on the xcb platform, with a runtime directory of its own
# and away from any session bus.
mkdir -m 700 "$work/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work/runtime \
    DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus LD_PRELOAD=$preload \
    "$program" </dev/null >/dev/null 2>"$work/stderr" &
program_pid=$!

# Sets window to the program's main window and box to the message box it
# shows beside it, if any.
window=
box=
find_windows() {
    tarnex_running "$program_pid" || fail "the program ended"
    local shown name id
    window='' box=''
    shown=$(xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null)
    for id in $shown; do
        name=$(xdotool getwindowname "$id")
        case $name in
        "Tarnex Encoder") window=$id ;;
        *) box=$id box_name=$name ;;
        esac
    done
}
# Sets window to the program's one visible window; fails the test when the
# program has ended or shows anything else (a message box).
find_window() {
    find_windows
    [ -z "$box" ] || fail "the program shows a window \"$box_name\""
    [ -n "$window" ]
}
box_shows() {
    find_windows
    [ -n "$box" ] && [ "$box_name" = "$1" ]
}
box_gone() {
    find_windows
    [ -z "$box" ]
}

# Sets level to the output meter's bar in percent of its height (0: none).
level=
read_meter() {
    level=$("$probe" meter "$window" "${out_meter[@]}" 2>"$work/probe")
}
meter_shows() {
    level=
    : >"$work/probe"
    find_window && read_meter && [ "$level" -ge "$1" ] && [ "$level" -le "$2" ]
}
meter_failure() {
    if [ -s "$work/probe" ]; then
        echo "expected $1, but $(cat "$work/probe")"
    elif [ -z "$level" ]; then
        echo "expected $1, but the window is gone"
    else
        echo "expected $1, but the output meter's bar is $level % of its height"
    fi
}

click() {
    xdotool mousemove --window "$window" "$@" click 1
}

within 20 find_window || fail "the window \"Tarnex Encoder\" did not appear"
within 10 meter_shows 0 0 || fail "$(meter_failure "an empty meter before the start")"

click "${stereo_box[@]}"
click "${modulate_box[@]}"
within 15 meter_shows "$pilot_low" "$pilot_high" ||
    fail "$(meter_failure "the pilot's bar after checking \"modulate\"")"
# Still there once the level has had time to settle.
sleep 0.5
meter_shows "$pilot_low" "$pilot_high" ||
    fail "$(meter_failure "the pilot's bar, settled")"
echo "the output meter shows the pilot: a bar of $level % of its height"

click "${modulate_box[@]}"
within 5 meter_shows 0 0 ||
    fail "$(meter_failure "an empty meter after unchecking \"modulate\"")"

# The server stops under a running stream: a box says so, and once it is
# closed the meter is empty and "modulate" unchecked, so that one click on
# it modulates again when the server is back. Not under the thread
# sanitizer, with which the JACK library hangs when the server goes under a
# stream (tests/support/JackServer.h).
if [ -n "$thread_sanitizer" ]; then
    echo "the server's stop is not tried under the thread sanitizer"
else
    click "${modulate_box[@]}"
    within 15 meter_shows "$pilot_low" "$pilot_high" ||
        fail "$(meter_failure "the pilot's bar after checking \"modulate\" again")"
    tarnex_jack_stop
    within 10 box_shows Error || fail "no box titled \"Error\" after the server stopped"
    "$probe" close "$box" || fail "cannot close the box"
    within 5 box_gone || fail "the box did not close"
    within 5 meter_shows 0 0 || fail "$(meter_failure "an empty meter once the server stopped")"
    echo "the server stopped: the program said so and its meter is empty"
    start_jack
    click "${modulate_box[@]}"
    within 15 meter_shows "$pilot_low" "$pilot_high" ||
        fail "$(meter_failure "the pilot's bar once the server was back")"
    click "${modulate_box[@]}"
    within 5 meter_shows 0 0 ||
        fail "$(meter_failure "an empty meter after the last unchecking")"
    echo "the server back: modulating again"
fi

"$probe" close "$window" || fail "cannot close the window"
program_ended() { ! tarnex_running "$program_pid"; }
within 20 program_ended || fail "the program did not end after its window was closed"
wait "$program_pid"
status=$?
program_pid=

[ "$status" -eq 0 ] || fail "the program exited with status $status"
unloads=$(grep -cx 'library unloaded' "$work/stderr")
[ "$unloads" -eq 1 ] || fail "\"library unloaded\" written $unloads times"
if grep -q Cannot "$work/stderr"; then
    fail "the program reported a failure"
fi
echo "switched on and off, closed, library unloaded, exit status 0"
