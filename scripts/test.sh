#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; the server's
# store and route tests also run on a private PostgreSQL server, started here
# and stopped however the tests end (the script fails when it cannot start).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the clone, so a fresh clone in another folder hits the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
BUILD="${VELORA_BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD"
source scripts/postgres.sh
trap velora_postgres_stop EXIT
trap 'exit 130' INT TERM HUP
VELORA_PG_FAST=1 velora_postgres_start
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
