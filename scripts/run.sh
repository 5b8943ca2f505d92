#!/usr/bin/env bash
# Sets up the machine, builds the program and its study server, and starts the
# program on your own library. Arguments go to the program (for example a
# ".velora" package to open).
#
# Unless VELORA_SERVER_URL names another server, the program gets a study
# server of its own: velora-server on 127.0.0.1 only, with its accounts, log,
# key and self-signed certificate in "server" inside the application-support
# folder ($VELORA_HOME, else ~/.local/share/velora), and the web-site pages on
# a second loopback port. The app's settings file ("server.json" in the same
# folder) is written to point at them. A server already serving that folder is
# used as it is; the server started here stops when the last program using it
# ends. The program starts while the server does: VELORA_SERVER_STATE names
# the file in which this script tells it when the server answers (its calls to
# the server wait until then) or that the server failed (it then says so).
set -euo pipefail
# The program and this script must mean the same folder.
if [ -n "${VELORA_HOME:-}" ]; then
  VELORA_HOME="$(realpath -m -- "$VELORA_HOME")"
  export VELORA_HOME
fi
cd "$(dirname "$0")/.."
# Set below, for the program, only when this script starts or uses its own server.
unset VELORA_SERVER_STATE
bash scripts/setup.sh
BUILD="$(realpath -m -- "${VELORA_BUILD_DIR:-build}")"

say() { echo "run: $*" >&2; }

# Configured once: later builds configure again by themselves when a CMake
# file changed.
if [ ! -f "$BUILD/build.ninja" ]; then
  say "the first start builds Velora, which takes a few minutes (docs/build.md); later starts build only what changed"
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

# The build's progress as one line that counts its steps; its whole output
# goes to a file, shown when the build fails.
progress() {
  local line shown=0
  while IFS= read -r line; do
    if [[ $line =~ ^\[([1-9][0-9]*)/([0-9]+)\]\  ]]; then
      printf '\rrun: building, step %s of %s ' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >&2
      shown=1
    fi
  done
  if [ "$shown" = 1 ]; then printf '\n' >&2; fi
}
build_log="$BUILD/run-build.log"
targets=(velora velora_app velora_assets velora-server velora-settings)
# Ninja straight away in a Ninja build folder (what `cmake --build` would run,
# without a CMake process in front of it on every start).
if [ -f "$BUILD/build.ninja" ] && command -v ninja >/dev/null 2>&1; then
  build=(ninja -C "$BUILD" "${targets[@]}")
else
  build=(cmake --build "$BUILD" --target "${targets[@]}")
fi
if ! NINJA_STATUS="[%f/%t] " "${build[@]}" 2>&1 | tee "$build_log" | progress; then
  say "the build failed; the end of $build_log:"
  tail -n 40 "$build_log" >&2
  exit 1
fi

if [ -n "${VELORA_SERVER_URL:-}" ]; then
  exec "$BUILD/velora" "$@"
fi

APP_HOME="${VELORA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/velora}"
SERVER_DIR="$APP_HOME/server"
SERVER_EXE="$BUILD/server/velora-server"
[ -d "$SERVER_DIR" ] || (umask 077 && mkdir -p "$SERVER_DIR")
chmod 700 "$SERVER_DIR"

# Whether something accepts connections on a loopback port.
port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# A port nothing listens on, other than the one given.
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 40000))
    if [ "$p" != "${1:-}" ] && ! port_busy "$p"; then echo "$p"; return 0; fi
  done
  say "no free port found"; return 1
}

# The key and the certificate are usable: readable, a pair, not expiring within a day.
# A check that passed is remembered in "certificate.checked" with both files'
# identity (inode, size, change time) and the certificate's end: while those
# are the same and the end is more than a day away, openssl is not asked again.
certificate_usable() {
  [ -r "$SERVER_DIR/key.pem" ] && [ -r "$SERVER_DIR/cert.pem" ] || return 1
  local checked="$SERVER_DIR/certificate.checked" files kept="" end=0 a b
  files="$(stat -c '%i %s %Z' -- "$SERVER_DIR/cert.pem" "$SERVER_DIR/key.pem" 2>/dev/null)" || return 1
  files="${files//$'\n'/ }"
  if [ -r "$checked" ]; then read -r end kept < "$checked" || true; fi
  if [[ "$end" =~ ^[0-9]+$ ]] && [ "$kept" = "$files" ] && [ "$end" -gt $((EPOCHSECONDS + 86400)) ]; then
    return 0
  fi
  rm -f "$checked"
  # One call for the certificate's key and its end, one for the key's public half.
  a="$(openssl x509 -in "$SERVER_DIR/cert.pem" -noout -checkend 86400 -enddate -pubkey 2>/dev/null)" || return 1
  b="$(openssl pkey -in "$SERVER_DIR/key.pem" -pubout 2>/dev/null)" || return 1
  end="$(sed -n 's/^notAfter=//p' <<<"$a")"
  end="$(date -d "$end" +%s 2>/dev/null)" || return 1
  a="${a#*-----BEGIN PUBLIC KEY-----}" b="${b#*-----BEGIN PUBLIC KEY-----}"
  a="${a%%-----END PUBLIC KEY-----*}" b="${b%%-----END PUBLIC KEY-----*}"
  [ -n "$a" ] && [ "$a" = "$b" ] || return 1
  echo "$end $files" > "$checked.new" && mv -f "$checked.new" "$checked"
}

# A new key (mode 0600) and a self-signed certificate that names only the loopback host.
make_certificate() {
  say "making a key and a certificate for 127.0.0.1 and localhost in $SERVER_DIR"
  (
    umask 077
    rm -f "$SERVER_DIR/key.pem.new" "$SERVER_DIR/cert.pem.new"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 825 \
      -subj "/CN=Velora local server" \
      -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
      -addext "basicConstraints=critical,CA:FALSE" \
      -keyout "$SERVER_DIR/key.pem.new" -out "$SERVER_DIR/cert.pem.new" 2>/dev/null
    mv -f "$SERVER_DIR/key.pem.new" "$SERVER_DIR/key.pem"
    mv -f "$SERVER_DIR/cert.pem.new" "$SERVER_DIR/cert.pem"
  )
}

# The velora-server that serves this folder, as "pid|port|site-port|cert" (nothing when none).
find_server() {
  local dir pid name exe cwd data port site cert i server_dir=""
  local -a argv
  # Only the processes so named (reading every process's name here took seconds on a busy machine).
  for pid in $(pgrep -x velora-server); do
    dir=/proc/$pid
    { read -r name < "$dir/comm"; } 2>/dev/null || continue
    [ "$name" = velora-server ] || continue
    mapfile -d '' -t argv < "$dir/cmdline" 2>/dev/null || continue
    data="" port=8443 site="" cert=""
    for ((i = 1; i < ${#argv[@]}; i++)); do
      case "${argv[i]}" in
        --data) data="${argv[i + 1]:-}" ;;
        --port) port="${argv[i + 1]:-}" ;;
        --site-port) site="${argv[i + 1]:-}" ;;
        --cert) cert="${argv[i + 1]:-}" ;;
        --address) [ "${argv[i + 1]:-}" = 127.0.0.1 ] || data="" ;;
      esac
    done
    [ -n "$data" ] || continue
    # A server of another folder whose name differs is passed over before
    # anything is started to look at it (other servers may be many).
    while [[ "$data" == */ && "$data" != / ]]; do data="${data%/}"; done
    [ "${data##*/}" = "${SERVER_DIR##*/}" ] || continue
    exe="$(readlink "$dir/exe" 2>/dev/null)" || continue
    [ "${exe##*/}" = velora-server ] || continue
    cwd="$(readlink "$dir/cwd" 2>/dev/null)" || continue
    [ -n "$server_dir" ] || server_dir="$(realpath -m -- "$SERVER_DIR")"
    (cd "$cwd" && [ "$(realpath -m -- "$data")" = "$server_dir" ]) || continue
    cert="$(cd "$cwd" && realpath -m -- "$cert")"
    pid="${dir#/proc/}"
    echo "$pid|$port|$site|$cert"
    return 0
  done
}

# What the program is told of the server started beside it (VELORA_SERVER_STATE):
# "starting" until it answers, then "ready", or "failed" when it ended
# without answering; the program's calls to the server wait for it.
STATE="$SERVER_DIR/server.state"
set_state() { printf '%s\n' "$1" > "$STATE.new" && mv -f "$STATE.new" "$STATE"; }

# Starts velora-server on the kept ports (new ones when busy) without waiting
# for it; sets PORT, SITE_PORT, CERT and SERVER_PID.
start_server() {
  local ports="$SERVER_DIR/ports" log="$SERVER_DIR/server.log"
  certificate_usable || make_certificate
  CERT="$SERVER_DIR/cert.pem"
  PORT="" SITE_PORT=""
  if [ -r "$ports" ]; then read -r PORT SITE_PORT _ < "$ports" || true; fi
  if ! [[ "$PORT" =~ ^[0-9]+$ ]] || port_busy "$PORT"; then PORT="$(free_port)"; fi
  if ! [[ "$SITE_PORT" =~ ^[0-9]+$ ]] || [ "$SITE_PORT" = "$PORT" ] || port_busy "$SITE_PORT"; then
    SITE_PORT="$(free_port "$PORT")"
  fi
  if [ -f "$log" ]; then mv -f "$log" "$log.1"; fi
  set_state starting
  setsid "$SERVER_EXE" --address 127.0.0.1 --port "$PORT" --site-port "$SITE_PORT" \
    --cert "$CERT" --key "$SERVER_DIR/key.pem" --data "$SERVER_DIR" </dev/null >"$log" 2>&1 8>&- 9>&- &
  SERVER_PID=$!
  echo "$SERVER_PID" > "$SERVER_DIR/server.pid"
  echo "$PORT $SITE_PORT" > "$ports.new" && mv -f "$ports.new" "$ports"
}

# Waits for the server of pid $1 to answer (its log says so once both ports
# listen) and records "ready"; when it ends first, or does not answer within
# 30 s, stops it, records "failed" and says why.
watch_server() {
  local pid="$1" log="$SERVER_DIR/server.log" state
  for _ in $(seq 1500); do
    if grep -q "site pages on" "$log" 2>/dev/null; then
      set_state ready
      say "study server on https://127.0.0.1:$PORT (pages on http://127.0.0.1:$SITE_PORT, data in $SERVER_DIR)"
      return 0
    fi
    # Gone, or ended and not yet collected.
    state=""
    { read -r _ _ state _ < "/proc/$pid/stat"; } 2>/dev/null || break
    [ "$state" != Z ] || break
    sleep 0.02
  done
  kill "$pid" 2>/dev/null || true
  set_state failed
  say "velora-server did not start, so the program runs without it (no account, no study); the end of $log:"
  tail -n 5 "$log" >&2 || true
}

# Stops the server this script's runs started, once no program uses it.
stop_if_last() {
  if [ -n "${WATCH:-}" ]; then kill "$WATCH" 2>/dev/null || true; fi
  exec 9>&-
  exec 8>"$SERVER_DIR/start.lock"
  flock 8
  if flock -n -x "$SERVER_DIR/users.lock" true; then
    local pid found
    pid="$(cat "$SERVER_DIR/server.pid" 2>/dev/null || true)"
    found="$(find_server)"
    if [ -n "$pid" ] && [ "${found%%|*}" = "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$SERVER_DIR/server.pid"
      say "study server stopped"
    fi
  fi
  exec 8>&-
}

# One script at a time starts or stops the server; every running program holds
# the users lock shared.
exec 8>"$SERVER_DIR/start.lock"
flock 8
IFS='|' read -r SERVER_PID PORT SITE_PORT CERT <<<"$(find_server)" || true
if [ -n "${SERVER_PID:-}" ]; then
  say "using the study server already serving $SERVER_DIR (pid $SERVER_PID)"
  if grep -q "site pages on" "$SERVER_DIR/server.log" 2>/dev/null; then set_state ready; fi
else
  start_server
fi
# The program starts while the server does: its calls to the server wait
# until this watch has seen the server answer.
WATCH=""
state=""
{ read -r state < "$STATE"; } 2>/dev/null || true
if [ "$state" != ready ]; then
  watch_server "$SERVER_PID" 8>&- 9>&- &
  WATCH=$!
fi
export VELORA_SERVER_STATE="$STATE"
exec 9>"$SERVER_DIR/users.lock"
flock -s 9
trap stop_if_last EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
exec 8>&-

settings=(--server-url "https://127.0.0.1:$PORT" --certificate "$CERT")
if [ -n "${SITE_PORT:-}" ]; then settings+=(--web-site "http://127.0.0.1:$SITE_PORT"); fi
# The settings tool runs only when the file would change: other values than
# its last run here wrote, or the file changed or gone since.
settings_file="$APP_HOME/server.json" settings_stamp="$SERVER_DIR/settings.written" written=""
if [ -f "$settings_stamp" ]; then read -r written < "$settings_stamp" || true; fi
if [ ! -f "$settings_file" ] || [ "$settings_file" -nt "$settings_stamp" ] || [ "$written" != "${settings[*]}" ]; then
  "$BUILD/velora-settings" "${settings[@]}" >/dev/null
  printf '%s\n' "${settings[*]}" > "$settings_stamp"
fi

status=0
"$BUILD/velora" "$@" 9>&- || status=$?
exit "$status"
