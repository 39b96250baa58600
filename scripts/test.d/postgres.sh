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
  # It also keeps MIRL_TEST_PG_POOL ready copies (mirl_pool_<template>_<n>)
  # of each complete template: a case takes one by renaming it, which costs
  # no checkpoint. It speaks through one session for the whole run, since a
  # new session costs a server process each time.
  (
    exec </dev/null >/dev/null 2>&1
    pool="${MIRL_TEST_PG_POOL:-6}"
    coproc PG { exec "${run[@]}" "$bin/psql" -X -q -At -h "$sock" -U "$superuser" -d postgres; }
    # Runs the statements given and keeps the rows they return in $rows
    # (the session's pipes are not open in a subshell); fails when the
    # session ended.
    ask() {
      rows=""
      printf '%s\n\\echo -- end --\n' "$1" >&"${PG[1]}" || return 1
      local line
      while IFS= read -r line <&"${PG[0]}"; do
        [ "$line" = "-- end --" ] && return 0
        rows+="$line"$'\n'
      done
      return 1
    }
    made=0
    while [ -S "$sock/.s.PGSQL.5432" ]; do
      ask "SELECT datname FROM pg_database WHERE datname ~ '^mirl_t[0-9]+_[0-9]+\$';
        SELECT t.datname FROM pg_database t,
          generate_series(1, $pool - (SELECT count(*) FROM pg_database c
                                      WHERE c.datname ~ ('^mirl_pool' || substr(t.datname, 9) || '_[0-9]+\$')))
        WHERE t.datistemplate AND t.datname ~ '^mirl_tpl_[a-z0-9_]+\$';" || break
      work=""
      for name in $rows; do
        case "$name" in
          mirl_tpl_*)
            made=$((made + 1))
            work+="CREATE DATABASE \"mirl_pool${name#mirl_tpl}_$made\" TEMPLATE \"$name\" STRATEGY FILE_COPY;"$'\n' ;;
          *)
            pid="${name#mirl_t}"
            [ -d "/proc/${pid%%_*}" ] || work+="DROP DATABASE IF EXISTS \"$name\" WITH (FORCE);"$'\n' ;;
        esac
      done
      if [ -n "$work" ]; then
        ask "$work" || break
        # A failing copy must not spin the loop.
        sleep 0.2
      else
        sleep 1
      fi
    done
  ) &
  PG_STOP="kill $! 2>/dev/null; $PG_STOP"
  export MIRL_TEST_PG_REAPER=1

  export MIRL_TEST_PG="Driver={PostgreSQL Unicode};Servername=$sock;Port=5432;Database=mirltest;Username=$superuser"
  export PG_STOP
  echo "PostgreSQL for tests: $sock"
}

mirl_pg_start
