#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test, then prints how
# long each of the three steps took; the server's store and route tests also
# run on a private PostgreSQL server, started here and stopped however the
# tests end (the script fails when it cannot start).
set -euo pipefail
cd "$(dirname "$0")/.."

times=()
step() { # step NAME COMMAND...: runs the command and notes its wall and processor time
  local name=$1 status=0 used TIMEFORMAT='%R %U %S'
  shift
  used="$(mktemp)"
  { time "$@" 2>&3; } 3>&2 2>"$used" || status=$?
  times+=("$(LC_ALL=C awk -v n="$name" '{ gsub(",", "."); printf "%-6s %5.0f s, processor %5.0f s (user %.0f, system %.0f)",
    n, $1, $2 + $3, $2, $3 }' "$used")")
  rm -f "$used"
  return $status
}
report() {
  local t
  for t in "${times[@]}"; do echo "time: $t"; done
}
trap report EXIT

step setup bash scripts/setup.sh
# The compiler cache is ccache's own folder for this user ($CCACHE_DIR, else
# ~/.cache/ccache), outside the clone: the next clone on this machine finds
# what this one compiled (cmake/VeloraBuild.cmake names files relative to the
# clone for it).
BUILD="${VELORA_BUILD_DIR:-build}"
build() {
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build "$BUILD"
}
step build build
source scripts/postgres.sh
trap 'velora_postgres_stop; report' EXIT
trap 'exit 130' INT TERM HUP
VELORA_PG_FAST=1 velora_postgres_start
step test ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600
