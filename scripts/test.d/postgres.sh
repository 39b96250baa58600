# Sourced by scripts/test: starts a throw-away PostgreSQL server for the tests
# of the server database kind, reachable only through a Unix socket in a
# private temporary folder, and exports its ODBC connection string as
# MIRL_TEST_PG. PG_STOP stops it and removes the folder.
#
# Run as root (CI) the server runs as the "postgres" account; run as an
# ordinary user it runs as that user. Tests need no durability, so the
# server skips its flushes, unless MIRL_PG_DURABLE=1 (bench/durable-pg.sh)
# asks for the durable defaults.

mirl_pg_start() {
  local bin=/usr/lib/postgresql/15/bin
  if [ ! -x "$bin/initdb" ]; then
    echo "postgres.sh: $bin/initdb is missing (package postgresql)" >&2
    return 1
  fi

  # The ODBC driver the connection string names must be registered.
  if ! odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1; then
    as_root odbcinst -i -d -f /usr/share/psqlodbc/odbcinst.ini.template >/dev/null
  fi

  # /tmp keeps the socket path short and reachable by the server's account;
  # the folder itself is private (0700): only its owner and root connect.
  local dir run=()
  dir="$(mktemp -d /tmp/mirl-pg.XXXXXX)"
  PG_STOP="${PG_STOP:+$PG_STOP; }rm -rf '$dir'"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    run=(runuser -u postgres --)
  fi
  local data="$dir/data" sock="$dir/sock" superuser=mirltest
  "${run[@]}" mkdir -m 0700 "$sock"

  "${run[@]}" "$bin/initdb" -D "$data" -U "$superuser" -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    return 1
  }
  # The test superuser connects without a password; every other role (the
  # program's login) must give its own.
  "${run[@]}" sh -c "cat > '$data/pg_hba.conf'" <<HBA
local all $superuser trust
local all all scram-sha-256
HBA
  "${run[@]}" sh -c "cat >> '$data/postgresql.conf'" <<CONF
listen_addresses = ''
unix_socket_directories = '$sock'
unix_socket_permissions = 0700
max_connections = 300
CONF
  if [ "${MIRL_PG_DURABLE:-}" != 1 ]; then
    "${run[@]}" sh -c "cat >> '$data/postgresql.conf'" <<CONF
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
  fi

  PG_STOP="${run[*]} $bin/pg_ctl -D '$data' -m immediate stop >/dev/null 2>&1; $PG_STOP"
  "${run[@]}" "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 start >/dev/null || {
    cat "$dir/server.log" >&2
    return 1
  }
  "${run[@]}" "$bin/psql" -h "$sock" -U "$superuser" -d postgres -v ON_ERROR_STOP=1 -q \
    -c "CREATE DATABASE mirltest" >/dev/null

  # A case leaves its database behind (mirl_t<pid>_<n>, see DbFixture):
  # dropping one waits for a checkpoint. The reaper drops the databases of
  # cases whose process has ended, so the disk stays small and no case waits.
  (
    exec </dev/null >/dev/null 2>&1
    while [ -S "$sock/.s.PGSQL.5432" ]; do
      for name in $("${run[@]}" "$bin/psql" -h "$sock" -U "$superuser" -d postgres -Atc \
        "SELECT datname FROM pg_database WHERE datname ~ '^mirl_t[0-9]+_[0-9]+\$'"); do
        pid="${name#mirl_t}"
        [ -d "/proc/${pid%%_*}" ] && continue
        "${run[@]}" "$bin/psql" -h "$sock" -U "$superuser" -d postgres -qc "DROP DATABASE IF EXISTS \"$name\" WITH (FORCE)"
      done
      sleep 1
    done
  ) &
  PG_STOP="kill $! 2>/dev/null; $PG_STOP"
  export MIRL_TEST_PG_REAPER=1

  export MIRL_TEST_PG="Driver={PostgreSQL Unicode};Servername=$sock;Port=5432;Database=mirltest;Username=$superuser"
  export PG_STOP
  echo "PostgreSQL for tests: $sock"
}

mirl_pg_start
