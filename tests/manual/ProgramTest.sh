#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One program against its manual source: --help and -h print what the
# generator makes of the source, --version the project's version, all three
# without a display and without a word on standard error; the man page
# renders without a warning and with a NAME line that whatis reads.
# Usage: ProgramTest.sh PROGRAM SOURCE PAGE VERSION
set -u
program=$1 source=$2 page=$3 version=$4
name=$(basename "$program")
generator=$(dirname "$0")/../../docs/man/manual.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "$name: $*" >&2
    failures=$((failures + 1))
}

python3 "$generator" help "$source" >"$work/expected" || exit 1

# Qt pointed at an X server that is not there: a program that made its
# application object before answering would abort.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" "$@" >"$work/out" 2>"$work/err"
}
for option in --help -h --version; do
    run "$option"
    status=$?
    [ "$status" -eq 0 ] || fail "$option exited with $status"
    [ -s "$work/err" ] && fail "$option wrote to standard error: $(head -c 500 "$work/err")"
    if [ "$option" != --version ]; then
        cmp -s "$work/expected" "$work/out" || fail "$option differs from $source: $(diff "$work/expected" "$work/out" | head -20)"
        continue
    fi
    # The name and the version, then the licence and the lack of a warranty.
    [ "$(head -n 1 "$work/out")" = "$name $version" ] || fail "--version's first line is not '$name $version': $(head -n 1 "$work/out")"
    grep -q 'GPL-3\.0-or-later' "$work/out" || fail "--version does not name the licence GPL-3.0-or-later"
    grep -q 'NO WARRANTY' "$work/out" || fail "--version does not say there is no warranty"
done

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/err" ||
    fail "man could not format $page"
[ -s "$work/err" ] && fail "man warns about $page: $(cat "$work/err")"
whatis=$(lexgrog "$page" 2>&1) || fail "whatis cannot read the NAME line of $page: $whatis"

[ "$failures" -eq 0 ] && echo "$name: --help, -h and --version agree with $source; the page renders cleanly"
[ "$failures" -eq 0 ]
