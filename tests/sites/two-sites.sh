#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# two-sites.sh BIN: one studio, two transmitter sites, on loopback. The
# studio's JACK server runs tarnex-encode; two zita-j2n send its composite
# as float samples over UDP to two zita-n2j, each on a site's own JACK
# server with a period of its own (1024 and 2048 frames against the
# studio's 8096, so no two periods line up; at 8096 frames a receiver's
# resampler hunts on these dummy servers and RDS is lost); a live
# monitor at each site and one at the studio read what arrives. Passes when
# both sites and the studio decode the same PI and PS, with the pilot
# there within 2 Hz of 19000 Hz (the bridge's resampler follows two dummy
# servers' clocks, which wander against each other by a few ppm a second),
# 90 % of the RDS blocks of the last 10 s decoded and no alarm.
set -u
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/sites-lib.sh"
[ $# -eq 1 ] || { echo "usage: two-sites.sh BIN" >&2; exit 2; }
bin=$1
for tool in zita-j2n zita-n2j jackd jack_lsp jack_connect; do
    command -v "$tool" >/dev/null || { echo "two-sites: $tool is missing (Debian: zita-njbridge, jackd2)"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnex-two-sites-XXXXXX")
trap 'sites_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
export JACK_NO_START_SERVER=1
SITES_SECONDS=${SITES_SECONDS:-10}
export SITES_SECONDS

sites_server tarnex-studio "$work/studio.log" || exit 1
sites_server tarnex-site-a "$work/site-a.log" 1024 || exit 1
sites_server tarnex-site-b "$work/site-b.log" 2048 || exit 1

JACK_DEFAULT_SERVER=tarnex-studio sites_run "$work/encode.log" \
    "$bin/tarnex-encode" --device system --rds --pi C2A7 --ps "2 SITES" --quiet
sites_wait_port tarnex-studio "RtApiJack:outport 0" || { cat "$work/encode.log"; exit 1; }

port=$((42000 + $(id -u) % 1000 * 4))
for site in a b; do
    [ $site = a ] && udp=$port || udp=$((port + 1))
    sites_run "$work/j2n-$site.log" zita-j2n --jserv tarnex-studio --jname tarnex-j2n-$site --chan 1 --float 127.0.0.1 $udp
    sites_run "$work/n2j-$site.log" zita-n2j --jserv tarnex-site-$site --jname tarnex-n2j-$site --chan 1 127.0.0.1 $udp
    sites_connect tarnex-studio "RtApiJack:outport 0" "tarnex-j2n-$site:in_1" || exit 1
    sites_wait_port tarnex-site-$site "tarnex-n2j-$site:out_1" || exit 1
done

# The receivers' resamplers lock onto the two clocks within a few seconds.
sleep 8
monitors=()
for site in a b; do
    JACK_DEFAULT_SERVER=tarnex-site-$site sites_run "$work/monitor-$site.err" sh -c \
        'exec "$0" --jack "$1" --name "$2" --json --seconds "$SITES_SECONDS" --ignore silence >"$3"' \
        "$bin/tarnex-measure" "tarnex-n2j-$site:out_1" "tarnex-measure-$site" "$work/monitor-$site.json"
    monitors+=($!)
done
JACK_DEFAULT_SERVER=tarnex-studio sites_run "$work/monitor-studio.err" sh -c \
    'exec "$0" --jack "$1" --name "$2" --json --seconds "$SITES_SECONDS" --ignore silence >"$3"' \
    "$bin/tarnex-measure" "RtApiJack:outport 0" tarnex-measure-studio "$work/monitor-studio.json"
monitors+=($!)
for pid in "${monitors[@]}"; do
    for i in $(seq 1 $((SITES_SECONDS * 10 + 100))); do
        tarnex_running "$pid" || break
        sleep 0.1
    done
done

failed=0
for where in studio a b; do
    json=$work/monitor-$where.json
    summary=$(sites_field "$json" '"%s %s pilot %s %.3f Hz, BLER %s, alarms %s" % (line["rds"]["pi_hex"], repr(line["rds"]["ps"]), line["pilot"]["present"], line["pilot"]["frequency_hz"] or 0, line["rds"]["error_rate"], line["alarms"])' 2>&1)
    echo "two-sites: $where: $summary"
    ps=$(sites_field "$json" 'line["rds"]["ps"] + "|" + line["rds"]["pi_hex"]' 2>/dev/null)
    ok=$(sites_field "$json" 'line["pilot"]["present"] and abs(line["pilot"]["frequency_hz"] - 19000) < 2 and line["rds"]["error_rate"] < 0.1 and not line["alarms"]' 2>/dev/null)
    if [ "$ps" != "2 SITES |C2A7" ] || [ "$ok" != True ]; then
        echo "two-sites: FAILED at $where" >&2
        cat "$work/monitor-$where.err" >&2
        failed=1
    fi
done
[ -n "${SITES_KEEP:-}" ] && cp -r "$work" "$SITES_KEEP"
exit $failed
