#!/usr/bin/env bash
# A throwaway PostgreSQL server for the server-engine tests.
#
#   pg-test-server.sh start DIR   creates the folder DIR (it must not exist;
#                                 its parent must be open to the server's
#                                 user, as /tmp is) and a cluster in it, starts
#                                 it on 127.0.0.1 on a free port and prints the
#                                 libpq connection string of its test database
#                                 (with the run's random password: keep it out
#                                 of logs); DIR/port holds the port
#   pg-test-server.sh stop DIR    stops that server and removes DIR
#   pg-test-server.sh halt DIR    stops that server and keeps DIR (a test of
#                                 a server that goes away)
#   pg-test-server.sh resume DIR  starts a halted server again on its port
#
# The server listens on 127.0.0.1 only; its socket lives in DIR and is open to
# the server's own user only. As root, the server runs as the `postgres` user
# (PostgreSQL refuses to run as root).
set -euo pipefail

bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
user=ossira_test

die() { echo "pg-test-server: $*" >&2; exit 1; }

# Runs a server program as the user that owns the cluster.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start() {
  local dir=$1
  [ -x "$bin/initdb" ] || die "no PostgreSQL server programs in $bin (install the Debian package postgresql)"
  mkdir -m 700 "$dir" || die "cannot create $dir"
  dir=$(cd "$dir" && pwd)
  if [ "$(id -u)" -eq 0 ]; then
    getent passwd postgres >/dev/null || die "running as root needs the postgres user (from the postgresql package)"
    chown postgres "$dir"
    runuser -u postgres -- test -w "$dir" || die "the postgres user cannot reach $dir (its parent must be open to it)"
  fi
  mkdir "$dir/sock"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$dir/sock"
  fi

  local password
  password=$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C --no-sync \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/sock'
unix_socket_permissions = 0700
max_connections = 200
fsync = off
synchronous_commit = off
full_page_writes = off
# No background workers in the test databases: a test drops its database at
# its end, which an autovacuum worker of the superuser would hold up.
autovacuum = off
EOF
  # Only the loopback address, with a password; the socket for the owner.
  cat >"$dir/data/pg_hba.conf" <<EOF
local all postgres trust
host all all 127.0.0.1/32 scram-sha-256
EOF

  local port="" try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    local p=$((20000 + RANDOM % 40000))
    port_in_use "$p" && continue
    if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-p $p" -w -t 60 start >/dev/null 2>&1; then
      port=$p
      break
    fi
  done
  [ -n "$port" ] || { cat "$dir/server.log" >&2 2>/dev/null || true; die "the server did not start"; }
  echo "$port" >"$dir/port"

  as_owner "$bin/psql" -h "$dir/sock" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q >/dev/null <<EOF
CREATE ROLE $user LOGIN CREATEDB PASSWORD '$password';
CREATE DATABASE $user OWNER $user;
EOF
  echo "host=127.0.0.1 port=$port dbname=$user user=$user password=$password"
}

stop() {
  local dir=$1
  [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

halt() {
  local dir=$1
  [ -f "$dir/data/postmaster.pid" ] || die "no server runs in $dir"
  as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || die "the server in $dir did not stop"
}

resume() {
  local dir=$1
  [ -f "$dir/port" ] || die "no halted server in $dir"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-p $(cat "$dir/port")" -w -t 60 start >/dev/null 2>&1 \
    || { cat "$dir/server.log" >&2 2>/dev/null || true; die "the server in $dir did not start again"; }
}

case "${1:-}" in
  start) [ $# -eq 2 ] || die "usage: $0 start DIR"; start "$2" ;;
  stop) [ $# -eq 2 ] || die "usage: $0 stop DIR"; stop "$2" ;;
  halt) [ $# -eq 2 ] || die "usage: $0 halt DIR"; halt "$2" ;;
  resume) [ $# -eq 2 ] || die "usage: $0 resume DIR"; resume "$2" ;;
  *) die "usage: $0 start|stop|halt|resume DIR" ;;
esac
