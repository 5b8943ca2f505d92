# A private PostgreSQL 15 server for the tests and the benchmarks. Sourced by
# scripts/test.sh and scripts/bench.sh; run by the tests themselves
# (`bash scripts/postgres.sh watch PID FILE`) when no server was started for them.
#
#   velora_postgres_start   a fresh cluster in a new temporary folder that
#                           listens on a Unix socket in that folder only (no
#                           TCP), with a random password; run as an
#                           unprivileged user, since PostgreSQL refuses root.
#                           Exports VELORA_TEST_POSTGRES, the connection text
#                           (key=value, without a database name). Fails when
#                           the server does not start.
#                           VELORA_PG_FAST=1: nothing synced to disk.
#   velora_postgres_stop    stops it and removes the folder; safe to call twice.
#
#   watch PID FILE          starts one, writes its connection text to FILE
#                           (mode 0600) and, in the background, stops it once
#                           the process PID has ended, however it ended.

VELORA_PG_BIN=/usr/lib/postgresql/15/bin

velora_postgres_as_owner() {
  # The server's user: the caller, or nobody when the caller is root.
  if [ "$(id -u)" = 0 ]; then
    (cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@")
  else
    (cd / && "$@")
  fi
}

velora_postgres_start() {
  if [ ! -x "$VELORA_PG_BIN/initdb" ]; then
    echo "postgres: $VELORA_PG_BIN/initdb is missing (scripts/setup.sh installs postgresql-15)" >&2
    return 1
  fi
  VELORA_PG_DIR=$(mktemp -d /tmp/velora-pg.XXXXXX)
  chmod 700 "$VELORA_PG_DIR"
  local password
  password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
  (umask 077 && printf '%s\n' "$password" > "$VELORA_PG_DIR/password")
  if [ "$(id -u)" = 0 ]; then chown -R nobody:nogroup "$VELORA_PG_DIR"; fi
  # For the tests, a throw-away cluster that syncs nothing to disk; the
  # benchmarks keep PostgreSQL's defaults.
  local fast=()
  if [ "${VELORA_PG_FAST:-}" = 1 ]; then
    fast=(-c fsync=off -c synchronous_commit=off -c full_page_writes=off)
  fi
  if ! velora_postgres_as_owner "$VELORA_PG_BIN/initdb" -D "$VELORA_PG_DIR/data" -U velora --no-sync \
      --pwfile="$VELORA_PG_DIR/password" --auth=scram-sha-256 -E UTF8 --no-locale >"$VELORA_PG_DIR/initdb.log" 2>&1; then
    cat "$VELORA_PG_DIR/initdb.log" >&2
    echo "postgres: initdb failed" >&2
    return 1
  fi
  rm -f "$VELORA_PG_DIR/password"
  if ! velora_postgres_as_owner "$VELORA_PG_BIN/pg_ctl" -D "$VELORA_PG_DIR/data" -l "$VELORA_PG_DIR/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$VELORA_PG_DIR' -c port=5432 -c max_connections=300 ${fast[*]}" \
      start >/dev/null; then
    cat "$VELORA_PG_DIR/server.log" >&2
    echo "postgres: the server did not start" >&2
    return 1
  fi
  export VELORA_TEST_POSTGRES="host=$VELORA_PG_DIR port=5432 user=velora password=$password"
  echo "postgres: test server on the socket in $VELORA_PG_DIR" >&2
}

velora_postgres_stop() {
  if [ -n "${VELORA_PG_DIR:-}" ] && [ -d "$VELORA_PG_DIR" ]; then
    velora_postgres_as_owner "$VELORA_PG_BIN/pg_ctl" -D "$VELORA_PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$VELORA_PG_DIR"
  fi
  unset VELORA_PG_DIR VELORA_TEST_POSTGRES
}

if [ "${1:-}" = watch ] && [ -n "${2:-}" ] && [ -n "${3:-}" ]; then
  set -eu
  VELORA_PG_FAST=1 velora_postgres_start
  (umask 077 && printf '%s' "$VELORA_TEST_POSTGRES" > "$3.tmp" && mv "$3.tmp" "$3")
  # The watcher leaves this script's output behind, so that the caller's
  # reading ends here.
  (
    trap '' HUP INT TERM
    while kill -0 "$2" 2>/dev/null; do sleep 0.5; done
    velora_postgres_stop
    rm -f "$3"
  ) </dev/null >/dev/null 2>&1 &
fi

# For ctest's fixture of the PostgreSQL tests: one server for the whole run,
# stopped when ctest ends. Nothing to do when the caller started one already
# (VELORA_TEST_POSTGRES), or when PostgreSQL is not installed (the tests then
# skip, saying so).
if [ "${1:-}" = ctest-start ] && [ -n "${2:-}" ]; then
  rm -f "$2"
  if [ -n "${VELORA_TEST_POSTGRES:-}" ]; then
    echo "postgres: the tests use the server in VELORA_TEST_POSTGRES"
  elif [ ! -x "$VELORA_PG_BIN/initdb" ]; then
    echo "postgres: not installed ($VELORA_PG_BIN/initdb is missing); the PostgreSQL cases will be skipped"
  else
    mkdir -p "$(dirname "$2")"
    bash "${BASH_SOURCE[0]}" watch "$PPID" "$2"
  fi
fi
if [ "${1:-}" = ctest-stop ] && [ -n "${2:-}" ]; then
  if [ -f "$2" ]; then
    VELORA_PG_DIR=$(sed -n 's/^host=\([^ ]*\) .*/\1/p' "$2")
    rm -f "$2"
    case "$VELORA_PG_DIR" in /tmp/velora-pg.*) velora_postgres_stop ;; esac
  fi
fi
