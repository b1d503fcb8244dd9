#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The encoder library must export create and destroy and nothing else.
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "create destroy " ]; then
    echo "libtarnex1 exports: $exported(expected: create destroy)" >&2
    exit 1
fi
