#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the test suite, on a Unix socket only:
#   postgres-fixture.sh start DIR    initdb + pg_ctl start; writes DIR/url
#   postgres-fixture.sh stop DIR     stops it and removes its files
# The cluster lives in a fresh folder under /tmp (a socket path is short). PostgreSQL
# refuses to run as root: as root the cluster runs as Debian's postgres user.
# Without PostgreSQL installed, start writes no url and its tests skip themselves.
# SLINGCELL_PG_OPTIONS adds server settings ("-c name=value ..."), as the benchmarks
# do to load pg_stat_statements.
set -euo pipefail
cmd="$1"
dir="$2"
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
  if [ -f "$dir/location" ]; then
    local where
    where="$(cat "$dir/location")"
    if [ -n "$bin" ] && [ -f "$where/data/postmaster.pid" ]; then
      as_owner "$bin/pg_ctl" -D "$where/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$where" in /tmp/slingcell-pg.*) rm -rf "$where" ;; esac
  fi
  rm -rf "$dir"
}

case "$cmd" in
  start)
    stop_cluster
    mkdir -p "$dir"
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
      echo "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): its tests are skipped"
      exit 0
    fi
    where="$(mktemp -d /tmp/slingcell-pg.XXXXXX)"
    echo "$where" > "$dir/location"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$where"; fi
    as_owner "$bin/initdb" -D "$where/data" -A trust -U slingcell -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log"; exit 1; }
    as_owner "$bin/pg_ctl" -D "$where/data" -l "$where/server.log" -w -t 60 \
      -o "-k $where -c listen_addresses='' -c fsync=off -c max_connections=300 -c shared_buffers=32MB ${SLINGCELL_PG_OPTIONS:-}" start >/dev/null ||
      { cat "$where/server.log"; exit 1; }
    echo "postgresql://slingcell@/postgres?host=$where" > "$dir/url"
    echo "PostgreSQL is running at $where"
    ;;
  stop)
    stop_cluster
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
