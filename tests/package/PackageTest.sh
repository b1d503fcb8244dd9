#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package with scripts/package, unpacks it into a scratch
# root and checks it as a station would meet it: the exact file list, a
# dependency on the package of every library the programs link against, the
# JACK server only recommended, lintian without an error or a warning, the
# desktop entry and the AppStream metainfo valid, the licence and the
# machine-readable copyright, the service (its units pass systemd-analyze
# verify and rate well in systemd-analyze security, its user comes from the
# sysusers.d entry, its configuration is a conffile that the installed
# tarnex-encode accepts), every installed program's --help, --version and
# man page (ProgramTest.sh), and a short render by the installed
# tarnex-render that the installed tarnex-measure measures.
# Usage: PackageTest.sh VERSION PROGRAM...
set -u
version=$1
shift
programs=("$@")
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "package: $*" >&2
    failures=$((failures + 1))
}

package=$("$root_dir/scripts/package" --output "$work" --build "$work/build" 2>"$work/package.log")
if [ $? -ne 0 ] || [ ! -f "$package" ]; then
    cat "$work/package.log" >&2
    echo "package: scripts/package failed" >&2
    exit 1
fi
expected_name=tarnex_${version}_$(dpkg --print-architecture).deb
[ "$(basename "$package")" = "$expected_name" ] || fail "the package is $(basename "$package"), not $expected_name"

root=$work/root
dpkg-deb -x "$package" "$root" || exit 1
field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"

# The file list, links included, directories left out.
metainfo=$(cd "$root" && find usr/share/metainfo -name '*.metainfo.xml')
{
    printf '%s\n' usr/lib/tarnex/tarnex usr/lib/tarnex/libtarnex1.so \
        usr/share/applications/tarnex.desktop \
        usr/share/icons/hicolor/{32x32,48x48,64x64,128x128}/apps/tarnex.png \
        usr/share/icons/hicolor/scalable/apps/tarnex.svg \
        usr/share/doc/tarnex/{README.md,LICENSE,copyright,changelog.gz} \
        lib/systemd/system/tarnex-encode.service lib/systemd/system/tarnex-encode@.service \
        usr/lib/sysusers.d/tarnex.conf etc/tarnex/encode.conf
    for program in "${programs[@]}"; do
        printf '%s\n' "usr/bin/$program" "usr/share/man/man1/$program.1.gz"
    done
    [ -n "$metainfo" ] && echo "$metainfo"
} | sort >"$work/expected-files"
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/files"
cmp -s "$work/expected-files" "$work/files" ||
    fail "the file list differs from the expected one (< expected, > packaged):
$(diff "$work/expected-files" "$work/files")"
[ "$(readlink "$root/usr/bin/tarnex")" = ../lib/tarnex/tarnex ] || fail "usr/bin/tarnex is not a link to ../lib/tarnex/tarnex"
[ "$(echo "$metainfo" | wc -w)" -eq 1 ] || fail "not one metainfo file: $metainfo"

# Every library an installed program or library needs comes from a package
# the package depends on; the JACK server only recommended.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g')
# Library paths as the loader finds them; dpkg may know one under /lib
# that merged /usr also shows under /usr/lib, or the other way round.
owner_of() {
    local path=$1 other
    case $path in /usr/*) other=${path#/usr} ;; *) other=/usr$path ;; esac
    dpkg -S "$path" 2>/dev/null | sed -n '1s/[:,].*//p' | grep . || dpkg -S "$other" 2>/dev/null | sed -n '1s/[:,].*//p'
}
while IFS= read -r -d '' elf; do
    resolved=$(ldd "$elf")
    for soname in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        library=$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3 }' <<<"$resolved")
        owner=$([ -n "$library" ] && owner_of "$library")
        if [ -z "$owner" ]; then
            fail "${elf#"$root"/} needs $soname, which no installed package holds"
        elif ! grep -qx "$owner" <<<"$depends"; then
            fail "${elf#"$root"/} needs $soname from $owner, which Depends does not name: $(field Depends)"
        fi
    done
done < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print0)
grep -qx jackd2 <<<"$(field Recommends | tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g')" || fail "jackd2 is not recommended"
grep -qx jackd2 <<<"$depends" && fail "jackd2 is a hard dependency"

lintian --fail-on error,warning --tag-display-limit 0 "$package" >"$work/lintian" 2>&1 ||
    fail "lintian: $(grep -v '^running with root privileges' "$work/lintian")"
desktop-file-validate "$root/usr/share/applications/tarnex.desktop" >"$work/desktop" 2>&1 && [ ! -s "$work/desktop" ] ||
    fail "desktop-file-validate: $(cat "$work/desktop")"
appstreamcli validate --no-net "$root/$metainfo" >"$work/appstream" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream")"
appstreamcli validate-tree --no-net "$root" >"$work/appstream" 2>&1 || fail "appstreamcli validate-tree: $(cat "$work/appstream")"

# The licence: the GPL's text, and the copyright file in the machine-readable
# format saying GPL-3+ for every file.
cmp -s "$root/usr/share/doc/tarnex/LICENSE" /usr/share/common-licenses/GPL-3 ||
    fail "usr/share/doc/tarnex/LICENSE is not the GNU GPL version 3"
copyright=$root/usr/share/doc/tarnex/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
awk '/^Files: \*$/ { files = 1 } files && /^License: / { print $2; exit }' "$copyright" | grep -qx 'GPL-3+' ||
    fail "the copyright file's 'Files: *' paragraph does not say License: GPL-3+"

# The service. The configuration is the one conffile, and the installed
# tarnex-encode takes it as it is.
[ "$(dpkg-deb -I "$package" conffiles)" = /etc/tarnex/encode.conf ] ||
    fail "the conffiles are '$(dpkg-deb -I "$package" conffiles 2>&1)', not /etc/tarnex/encode.conf"
"$root/usr/bin/tarnex-encode" --config "$root/etc/tarnex/encode.conf" --check-config >"$work/check" 2>&1 ||
    fail "the installed tarnex-encode refuses the installed encode.conf: $(cat "$work/check")"
# What a station should have is on, where the program has the option.
for option in steep-lowpass dc-block mpx-power-limit; do
    if "$root/usr/bin/tarnex-encode" --help | grep -q -- "--$option"; then
        grep -Eq "^$option = " "$root/etc/tarnex/encode.conf" || fail "encode.conf leaves --$option off"
    fi
done
# The user, as systemd-sysusers makes it from the entry: a system user with
# the state directory as its home, no login, in the group audio.
systemd-sysusers --root="$root" >"$work/sysusers" 2>&1 || fail "systemd-sysusers: $(cat "$work/sysusers")"
IFS=: read -r _ _ uid _ _ home shell < <(grep '^tarnex:' "$root/etc/passwd")
[ -n "${uid:-}" ] && [ "$uid" -lt 1000 ] && [ "$home" = /var/lib/tarnex ] && [ "$shell" = /usr/sbin/nologin ] ||
    fail "sysusers made no system user tarnex with home /var/lib/tarnex: $(grep '^tarnex:' "$root/etc/passwd")"
grep -Eq '^audio:[^:]*:[0-9]+:(.*,)?tarnex(,|$)' "$root/etc/group" || fail "the user tarnex is not in the group audio"
# Both units, the template as an instance, verified against this machine's
# own units, with the manual they name found in the package.
cp -rn /lib/systemd/system/. "$root/lib/systemd/system/"
for unit in tarnex-encode.service tarnex-encode@studio.service; do
    MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" "/lib/systemd/system/$unit" >"$work/verify" 2>&1 &&
        [ ! -s "$work/verify" ] || fail "systemd-analyze verify $unit: $(cat "$work/verify")"
    # An exposure of at most 2.0 of 10 ("OK"); 1.0 when it was written.
    systemd-analyze security --offline=true --threshold=20 --root="$root" "/lib/systemd/system/$unit" \
        >"$work/security" 2>&1 || fail "systemd-analyze security rates $unit $(grep -o 'Overall exposure.*' "$work/security")"
done
unit=$root/lib/systemd/system/tarnex-encode.service
for setting in Type=notify Restart=always WatchdogSec=10s User=tarnex RuntimeDirectory=tarnex StateDirectory=tarnex \
    'ExecStart=/usr/bin/tarnex-encode --config /etc/tarnex/encode.conf --control %t/tarnex/control --control-mode 0660 --state %S/tarnex/state'; do
    grep -qxF "$setting" "$unit" || fail "tarnex-encode.service lacks the line $setting"
done

for program in "${programs[@]}"; do
    bash "$here/../manual/ProgramTest.sh" "$root/usr/bin/$program" "$root_dir/docs/man/$program.md" \
        "$root/usr/share/man/man1/$program.1.gz" "$version" || fail "the installed $program and its manual disagree"
done

# A short render by the installed programs: 1.5 s of a 1 kHz tone on the
# left at 48 kHz become 1.5 s of stereo composite at 192 kHz, in which the
# installed analyzer finds the pilot at its 9 %.
python3 - "$work/tone.wav" <<'EOF'
import math, struct, sys, wave
tone = wave.open(sys.argv[1], "wb")
tone.setnchannels(2)
tone.setsampwidth(2)
tone.setframerate(48000)
tone.writeframes(b"".join(struct.pack("<hh", round(3277 * math.sin(2 * math.pi * 1000 * n / 48000)), 0)
                          for n in range(72000)))
EOF
"$root/usr/bin/tarnex-render" --quiet --format int16 "$work/tone.wav" "$work/tone.mpx.wav" ||
    fail "the installed tarnex-render could not render"
shape=$(python3 - "$work/tone.mpx.wav" 2>&1 <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
position = 12
while position < len(data):
    kind, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
    if kind == b"fmt ":
        channels, rate = struct.unpack("<HI", data[position + 10:position + 16])
        bits = struct.unpack("<H", data[position + 22:position + 24])[0]
    elif kind == b"data":
        frames = size // (channels * bits // 8)
    position += 8 + size + (size & 1)
print(rate, channels, frames)
EOF
)
[ "$shape" = "192000 2 288000" ] || fail "the installed render is not 1.5 s of stereo composite at 192000 samples/s: $shape"
pilot=$("$root/usr/bin/tarnex-measure" --json --quiet "$work/tone.mpx.wav" | python3 -c '
import json, sys
pilot = json.load(sys.stdin)["pilot"]
print("ok" if pilot["present"] and 8 < pilot["level_percent"] < 10 else pilot)' 2>&1)
[ "$pilot" = ok ] || fail "the installed tarnex-measure does not find the pilot at 8 to 10 %: $pilot"

[ "$failures" -eq 0 ] && echo "package: $(basename "$package") ($(du -k "$package" | cut -f1) KiB) checked: files, dependencies, lintian, validators, licence, service, manuals, a render"
[ "$failures" -eq 0 ]
