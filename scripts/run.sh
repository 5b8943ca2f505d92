#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it on your own library.
# Arguments go to the program (for example a ".velora" package to open).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
BUILD="${VELORA_BUILD_DIR:-build}"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target velora velora_app velora_assets
exec "$BUILD/velora" "$@"
