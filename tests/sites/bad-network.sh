#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bad-network.sh BIN SITE_CHECK [TABLE]: the studio and one transmitter site
# in two network namespaces of their own, joined through a third one by a
# link that can be made bad: vde_switch and wirefilter delay both
# directions with jitter (this kernel has no netem), nftables at the site
# drops a share of the bridge's packets, or all of them for a 5 s outage.
# The studio's JACK dummy server runs tarnex-encode and zita-j2n (float
# samples over UDP); the site's runs zita-n2j and records what arrives. For
# each condition tarnex-site-check measures the recording: pilot frequency,
# phase continuity, dropouts, RDS block error rate, and after the outage
# how long the pilot and RDS took to return. The table goes to standard
# output and, when TABLE is given, between its two marker lines.
#
# Skipped (77), saying why, where the machine does not allow network
# namespaces or lacks the tools. Everything it starts is stopped, and the
# namespaces are removed, on every way out.
set -u
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/sites-lib.sh"
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "usage: bad-network.sh BIN SITE_CHECK [TABLE]" >&2; exit 2; }
bin=$1 check=$2 table=${3:-}

skip() { echo "bad-network: skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip nft vde_switch wirefilter zita-j2n zita-n2j jack_rec jackd setsid; do
    command -v "$tool" >/dev/null || skip "$tool is missing (Debian: iproute2, nftables, vde-switch, vde-wirefilter, zita-njbridge, jackd2)"
done
[ -c /dev/net/tun ] || skip "no /dev/net/tun for the link's tap devices"

studio=tarnex-studio-net site=tarnex-site-net link=tarnex-link-net
studio_ip=10.231.77.1 site_ip=10.231.77.2
port=$((43000 + $(id -u) % 1000))
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnex-bad-network-XXXXXX")
netns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

cleanup() {
    sites_stop
    local ns
    for ns in $studio $site $link; do
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export JACK_NO_START_SERVER=1

# Namespaces a killed run left are removed first.
for ns in $studio $site $link; do
    ip netns del "$ns" 2>/dev/null
done
ip netns add $studio 2>/dev/null || skip "this machine does not allow network namespaces (ip netns add failed)"
ip netns add $site && ip netns add $link || exit 1

# studio s0 ─ ls [brA] tapA ═ vde_switch ═ wirefilter ═ tapB [brB] lt ─ t0 site
ip link add s0 netns $studio type veth peer name ls netns $link || exit 1
ip link add t0 netns $site type veth peer name lt netns $link || exit 1
netns $studio ip addr add $studio_ip/24 dev s0
netns $site ip addr add $site_ip/24 dev t0
for ns in $studio $site $link; do netns $ns ip link set lo up; done
netns $studio ip link set s0 up
netns $site ip link set t0 up
netns $link ip link add brA type bridge
netns $link ip link add brB type bridge
netns $link ip link set ls master brA
netns $link ip link set lt master brB
for dev in brA brB ls lt; do netns $link ip link set $dev up; done
# Static neighbours: no ARP through a link that is about to lose everything.
netns $studio ip neigh add $site_ip lladdr "$(netns $site cat /sys/class/net/t0/address)" dev s0 nud permanent
netns $site ip neigh add $studio_ip lladdr "$(netns $studio cat /sys/class/net/s0/address)" dev t0 nud permanent

netns $link vde_switch --daemon --hub --tap tapA --sock "$work/vde" --pidfile "$work/vde.pid" </dev/null >"$work/vde.log" 2>&1 ||
    { cat "$work/vde.log"; exit 1; }
SITES_CLEANUPS+=("kill -TERM \$(cat '$work/vde.pid')")
for i in $(seq 1 50); do netns $link ip link show tapA >/dev/null 2>&1 && break; sleep 0.1; done
netns $link ip link set tapA master brA && netns $link ip link set tapA up || exit 1

filter=
# link DELAY: wirefilter between the switch and tapB, delaying by DELAY
# ("MS+JITTER", or empty for none). Its console reads standard input, which
# must stay open: a sleep holds it, and both go as one process group.
link() {
    if [ -n "$filter" ]; then
        kill -TERM -- -"$filter" 2>/dev/null
        for i in $(seq 1 50); do tarnex_running "$filter" || break; sleep 0.1; done
        kill -KILL -- -"$filter" 2>/dev/null
        wait "$filter" 2>/dev/null
        sites_forget "$filter"
    fi
    local delay=()
    [ -n "$1" ] && delay=(-d "$1")
    setsid ip netns exec $link sh -c 'sleep 100000 | exec wirefilter -v "$0:tap://tapB" "$@"' "$work/vde" "${delay[@]}" \
        </dev/null >"$work/wirefilter.log" 2>&1 8>&- &
    filter=$!
    SITES_PIDS+=($filter)
    SITES_CLEANUPS+=("kill -KILL -- -$filter")
    for i in $(seq 1 50); do netns $link ip link show tapB >/dev/null 2>&1 && break; sleep 0.1; done
    netns $link ip link set tapB master brB && netns $link ip link set tapB up
}

# loss PERMILLE: the site drops that share of the bridge's packets (1000:
# all of them); 0 takes the rule away.
netns $site nft add table inet tarnex
netns $site nft add chain inet tarnex input '{ type filter hook input priority 0; }'
loss() {
    netns $site nft flush chain inet tarnex input
    [ "$1" -gt 0 ] || return 0
    if [ "$1" -ge 1000 ]; then
        netns $site nft add rule inet tarnex input udp dport $port drop
    else
        netns $site nft add rule inet tarnex input udp dport $port numgen random mod 1000 '<' "$1" drop
    fi
}

link "" || exit 1
# A datagram across, sent every 0.1 s until one arrives, for at most 5 s
# (a bridge port may take a moment to forward).
netns $site python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
s.settimeout(5)
sys.exit(0 if s.recv(16) == b"tarnex" else 1)' $site_ip $port &
listener=$!
netns $studio python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(50):
    s.sendto(b"tarnex", (sys.argv[1], int(sys.argv[2])))
    time.sleep(0.1)' $site_ip $port &
sender=$!
wait $listener || { echo "bad-network: the link does not carry packets" >&2; exit 1; }
kill $sender 2>/dev/null
wait $sender 2>/dev/null

sites_server tarnex-studio "$work/studio.log" || exit 1
# The site in periods of 1024 frames, as docs/sites.md advises.
site_period=1024
sites_server tarnex-site-a "$work/site.log" $site_period || exit 1
JACK_DEFAULT_SERVER=tarnex-studio sites_run "$work/encode.log" \
    "$bin/tarnex-encode" --device system --rds --pi C2A7 --ps "FAR SITE" --quiet
sites_wait_port tarnex-studio "RtApiJack:outport 0" || { cat "$work/encode.log"; exit 1; }
sites_run "$work/j2n.log" ip netns exec $studio zita-j2n --jserv tarnex-studio --jname tarnex-j2n --chan 1 --float $site_ip $port
sites_connect tarnex-studio "RtApiJack:outport 0" tarnex-j2n:in_1 || { cat "$work/j2n.log"; exit 1; }

receiver=
# receive BUFFER_MS: (re)starts zita-n2j at the site with that extra buffering.
receive() {
    if [ -n "$receiver" ]; then
        kill -TERM "$receiver" 2>/dev/null
        for i in $(seq 1 50); do tarnex_running "$receiver" || break; sleep 0.1; done
        kill -KILL "$receiver" 2>/dev/null
        wait "$receiver" 2>/dev/null
        sites_forget "$receiver"
    fi
    sites_run "$work/n2j.log" ip netns exec $site zita-n2j --jserv tarnex-site-a --jname tarnex-n2j --chan 1 --buff "$1" $site_ip $port
    receiver=$!
    sites_wait_port tarnex-site-a tarnex-n2j:out_1
}

# record NAME SERVER PORT SECONDS [ACTION AT AFTER]: records the port into
# NAME.wav (32-bit), running ACTION (a shell command) AT seconds in.
record() {
    local name=$1 server=$2 from=$3 seconds=$4
    JACK_DEFAULT_SERVER=$server jack_rec -f "$work/$name.wav" -d "$seconds" -b 32 "$from" </dev/null >"$work/$name.rec.log" 2>&1 8>&- &
    local pid=$!
    SITES_PIDS+=($pid)
    if [ $# -ge 6 ]; then
        sleep "$6"
        eval "$5"
    fi
    for i in $(seq 1 $((seconds * 10 + 100))); do tarnex_running "$pid" || break; sleep 0.1; done
    wait "$pid" 2>/dev/null
    sites_forget "$pid"
    "$check" "$work/$name.wav"
}

rows=()
# measure LABEL JSON [NOTE]: one row of the table from tarnex-site-check's line.
measure() {
    local row
    row=$(python3 -c '
import json, sys
label, line = sys.argv[1], json.loads(sys.argv[2])
def num(key, digits, scale=1.0):
    value = line[key]
    return "–" if value is None else "%.*f" % (digits, scale * value)
# Intact: no dropout and RDS read as a receiver needs it; the composite
# breaks up where the bridge fills in silence.
bler = line["rds_bler"]
if line["dropouts"] > 0:
    verdict = "breaks up"
elif bler is None or bler > 0.01:
    verdict = "RDS degraded"
else:
    verdict = "intact"
cells = [label, num("pilot_hz", 3), num("phase_jump_deg", 1), str(line["dropouts"]),
         num("dropout_total_ms", 0), num("dropout_longest_ms", 0), num("rds_bler", 1, 100.0),
         line["ps"].strip() or "–", verdict]
print("| " + " | ".join(cells) + " |")
' "$1" "$2") || return 1
    rows+=("$row")
    echo "$row"
}

settle=4 length=10
receive 10 || exit 1
sleep $settle
studio_line=$(record studio tarnex-studio "RtApiJack:outport 0" $length) || exit 1
measure "studio output (reference)" "$studio_line"

condition() {
    local label=$1 delay=$2 permille=$3 buffer=$4
    link "$delay" || return 1
    loss "$permille"
    receive "$buffer" || return 1
    sleep $settle
    local line
    line=$(record site tarnex-site-a tarnex-n2j:out_1 $length) || return 1
    measure "$label" "$line"
}
condition "clean link, --buff 10" "" 0 10 || exit 1
condition "20 ± 5 ms, --buff 10" "20+5" 0 10 || exit 1
condition "50 ± 20 ms, --buff 10" "50+20" 0 10 || exit 1
condition "50 ± 20 ms, --buff 60" "50+20" 0 60 || exit 1
condition "0.1 % loss, --buff 10" "" 1 10 || exit 1
condition "1 % loss, --buff 10" "" 10 10 || exit 1

# The outage: 4 s of a clean link, 5 s of none, 7 s back.
link "" && loss 0 && receive 10 || exit 1
sleep $settle
outage_line=$(record outage tarnex-site-a tarnex-n2j:out_1 16 "loss 1000; sleep 5; loss 0" 4) || exit 1
measure "5 s outage, --buff 10" "$outage_line"
recovery=$(python3 -c '
import json, sys
line = json.loads(sys.argv[1])
def seconds(key):
    return "–" if line[key] is None else "%.2f" % line[key]
print("after the 5 s outage the longest dropout lasted %.2f s; the pilot was back %s s and the first RDS group %s s after it ended"
      % (line["dropout_longest_ms"] / 1000.0, seconds("pilot_back_s"), seconds("rds_back_s")))
' "$outage_line")
echo "bad-network: $recovery"

machine=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
{
    echo "Measured $(date -u +%Y-%m-%d) on $machine ($(nproc) cores), JACK dummy servers at"
    echo "$(tarnex_stream_fact sampleRate) samples/s in periods of $(tarnex_stream_fact blockFrames) frames (studio) and $site_period (site), zita-njbridge"
    echo "$(dpkg-query -W -f='${Version}' zita-njbridge 2>/dev/null) with float samples, each condition recorded for $length s"
    echo "after $settle s to settle; $recovery."
    echo
    echo "| condition | pilot Hz | largest phase jump ° | dropouts | dropped ms | longest ms | RDS BLER % | PS | composite |"
    echo "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
    printf '%s\n' "${rows[@]}"
} >"$work/table.md"
if [ -n "$table" ]; then
    python3 - "$table" "$work/table.md" <<'PYTHON' || exit 1
import pathlib, sys
path, table = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text()
begin, end = "<!-- bad-network table: written by tests/sites/bad-network.sh -->", "<!-- end of the bad-network table -->"
text = path.read_text()
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
path.write_text(head + begin + "\n" + table + end + tail)
PYTHON
fi
cat "$work/table.md"
