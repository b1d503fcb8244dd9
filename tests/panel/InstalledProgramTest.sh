#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the whole build into a temporary prefix, starts the installed
# program through its bin/ link on the offscreen platform, and checks that it
# opened the encoder library installed beside it (and kept it: create worked).
# Usage: InstalledProgramTest.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$prefix"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
for file in bin/tarnex lib/tarnex/tarnex lib/tarnex/libtarnex1.so \
            share/applications/tarnex.desktop share/icons/hicolor/32x32/apps/tarnex.png; do
    if [ ! -e "$prefix/$file" ]; then
        echo "not installed: $file" >&2
        exit 1
    fi
done
if [ ! -L "$prefix/bin/tarnex" ]; then
    echo "bin/tarnex is not a link" >&2
    exit 1
fi

library=$prefix/lib/tarnex/libtarnex1.so
QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnex" 2>"$prefix/stderr" &
pid=$!
for _ in $(seq 1 100); do
    if grep -qF "$library" "/proc/$pid/maps" 2>/dev/null; then
        sleep 0.5
        if grep -qF "$library" "/proc/$pid/maps" && ! grep -q Cannot "$prefix/stderr"; then
            echo "the installed program runs with $library"
            exit 0
        fi
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
echo "the installed program did not keep $library loaded; its standard error:" >&2
cat "$prefix/stderr" >&2
exit 1
