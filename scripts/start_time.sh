#!/usr/bin/env bash
# How long an up-to-date `scripts/run.sh` takes to bring the program's window
# on screen, against the program alone (`build/velora`), each run in turn on a
# private X server and an empty VELORA_HOME.
#
#   xvfb-run -a -s "-screen 0 1600x1000x24" bash scripts/start_time.sh [rounds]
#
# Run it after a build: run.sh's own build check then finds nothing to do.
# Every run waits until a visible window named "Velora" exists, then closes
# the program and waits until its run ended (run.sh then stops its server).
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS="${1:-5}"
BUILD="$(realpath -m -- "${VELORA_BUILD_DIR:-build}")"
HOME_DIR="$(mktemp -d)"
trap 'rm -rf "$HOME_DIR"' EXIT
export VELORA_HOME="$HOME_DIR"

now() { date +%s.%N; }

# Seconds from $1 until a visible "Velora" window exists.
wait_window() {
  local started="$1"
  for _ in $(seq 3000); do
    if xdotool search --onlyvisible --name '^Velora$' >/dev/null 2>&1; then
      awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'
      return 0
    fi
    sleep 0.01
  done
  echo "no window" >&2
  return 1
}

# Closes the program of process group $1 and waits for the group's leader.
finish() {
  local pid
  for pid in $(pgrep -x velora -g "$1"); do kill "$pid" 2>/dev/null || true; done
  wait "$1" 2>/dev/null || true
}

one() {
  local started pid seconds
  started="$(now)"
  setsid "$@" >/dev/null 2>&1 </dev/null &
  pid=$!
  seconds="$(wait_window "$started")"
  finish "$pid"
  echo "$seconds"
}

# One start of each first, not counted: the certificate, the settings file,
# the server's folder and the file cache are made then.
one bash scripts/run.sh >/dev/null
one "$BUILD/velora" >/dev/null
echo "round  program  run.sh  difference"
for r in $(seq "$ROUNDS"); do
  p="$(one "$BUILD/velora")"
  s="$(one bash scripts/run.sh)"
  awk -v r="$r" -v p="$p" -v s="$s" 'BEGIN { printf "%5d  %7.2f  %6.2f  %10.2f\n", r, p, s, s - p }'
done
uptime
