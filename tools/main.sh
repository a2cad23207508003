#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs and sends sample files from one folder to another over a
# virtual null-modem, then checks that they arrived byte for byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build" -j "$(nproc)" >/dev/null
exec "$root/tools/demo.sh" "$root/build/bin"
