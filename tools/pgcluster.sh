#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: it listens on a Unix socket
# in its own folder only (no TCP port), trusts the local connections of the
# machine's users, and is removed when stopped.
#
#   tools/pgcluster.sh start DIR   # prints nothing; DIR/socket holds the socket
#   tools/pgcluster.sh stop DIR    # stops it and removes DIR
#   tools/pgcluster.sh pause DIR   # stops the server, keeping its data
#   tools/pgcluster.sh resume DIR  # starts it again on the same data
#   tools/pgcluster.sh password DIR ROLE  # ROLE logs in with its password only
#
# The tests' cluster does not wait for the disk (fsync=off); DENTARC_PG_FSYNC=on
# makes it wait as a practice's server does (the benchmarks).
#
# PostgreSQL refuses to run as root: under root (as in CI) the cluster runs as
# the "postgres" user that Debian's package creates.
set -euo pipefail
action="${1:?start or stop}"
dir="${2:?folder}"
bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  as_owner=(runuser -u postgres --)
fi

run_server() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir/socket' -c fsync=${DENTARC_PG_FSYNC:-off}" \
    start >/dev/null || { cat "$dir/server.log"; exit 1; }
}

case "$action" in
  start)
    # A cluster left running there (a run that was killed) is stopped first.
    if [ -f "$dir/data/postmaster.pid" ]; then
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown -R postgres: "$dir"
    chmod 0755 "$dir" "$dir/socket"
    "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; exit 1; }
    run_server
    ;;
  pause)
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  resume)
    run_server
    ;;
  password)
    role="${3:?role}"
    hba="$dir/data/pg_hba.conf"
    "${as_owner[@]}" sh -c "{ echo 'local all $role scram-sha-256'; cat '$hba'; } > '$hba.new' && mv '$hba.new' '$hba'"
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" reload >/dev/null
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop|pause|resume DIR, password DIR ROLE" >&2
    exit 2
    ;;
esac
