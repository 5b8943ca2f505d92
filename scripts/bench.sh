#!/usr/bin/env bash
# Builds and runs every benchmark on the semester library, printing the figures.
# The study benchmarks run at three sizes each (their size is their argument);
# arguments given here go to every benchmark (--benchmark_filter=..., say).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Paths relative to the clone, so a fresh clone in another folder hits the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
BUILD="${VELORA_BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target benches
# The server's benchmarks run on SQLite and on a private PostgreSQL server.
source scripts/postgres.sh
trap velora_postgres_stop EXIT
trap 'exit 130' INT TERM HUP
velora_postgres_start
for b in "$BUILD"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
