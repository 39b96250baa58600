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

  # The ODBC driver the connection string names must be registered, without
  # the template's communication log (a file in /tmp for every process).
  if ! odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1; then
    sed 's/^CommLog.*/CommLog = 0/' /usr/share/psqlodbc/odbcinst.ini.template |
      as_root odbcinst -i -d -r >/dev/null
  elif odbcinst -q -d -n "PostgreSQL Unicode" | grep -Eiq '^[[:space:]]*CommLog[[:space:]]*=[[:space:]]*1'; then
    # Debian's package registers it itself, with the log on.
    local inst
    inst="$(odbcinst -j | sed -n 's/^DRIVERS[^:]*:[[:space:]]*//p')"
    as_root sed -i 's/^[[:space:]]*CommLog[[:space:]]*=.*/CommLog=0/' "$inst"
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
  # of each complete template, each announced by a file in $pooldir holding
  # the template's comment. A case takes a copy by renaming its file into
  # $pooldir/taken/<pid>.<copy> (one rename wins) and connects to it: no
  # session on the server is needed to claim it. It speaks through one
  # session for the whole run, since a new session costs a server process.
  local pooldir="$dir/pool"
  mkdir -p "$pooldir/taken"
  (
    exec </dev/null >/dev/null 2>&1
    pool="${MIRL_TEST_PG_POOL:-6}"
    coproc PG { exec "${run[@]}" "$bin/psql" -X -q -At -F ' ' -h "$sock" -U "$superuser" -d postgres; }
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
      # Every database of the suite with its template's comment
      # ("-" where there is none).
      ask "SELECT d.datname, coalesce(nullif(shobj_description(t.oid, 'pg_database'), ''), '-')
           FROM pg_database d LEFT JOIN pg_database t
             ON t.datistemplate AND t.datname = regexp_replace(d.datname, '^mirl_pool(_.*)_[0-9]+\$', 'mirl_tpl\\1')
           WHERE d.datname ~ '^mirl_(t[0-9]+_[0-9]+|pool_[a-z0-9_]+|tpl_[a-z0-9_]+)\$'
             AND (d.datname !~ '^mirl_tpl_' OR d.datistemplate);" || break
      work=""
      files=()
      declare -A ready=() listed=()
      templates=()
      while read -r name comment; do
        [ -n "$name" ] || continue
        listed[$name]=1
        case "$name" in
          mirl_tpl_*) templates+=("$name"); ready[$name]=$((${ready[$name]:-0})) ;;
          mirl_pool_*)
            tpl="mirl_tpl${name#mirl_pool}"; tpl="${tpl%_*}"
            # The announcement before the claim: a case's rename moves one
            # to the other, so looked at in this order none is missed.
            if [ -e "$pooldir/$name" ]; then
              ready[$tpl]=$((${ready[$tpl]:-0} + 1))
              continue
            fi
            taken=("$pooldir/taken/"*".$name")
            if [ -e "${taken[0]}" ]; then
              owner="${taken[0]##*/}"; owner="${owner%%.*}"
              [ -d "/proc/$owner" ] || work+="DROP DATABASE IF EXISTS \"$name\" WITH (FORCE);"$'\n'
              continue
            fi
            ready[$tpl]=$((${ready[$tpl]:-0} + 1))
            # New: the roles that may connect to the template may connect
            # to the copy, then the copy is announced.
            work+="SELECT format('GRANT CONNECT ON DATABASE %I TO %s', '$name', a.grantee::regrole::text)
                   FROM pg_database t, aclexplode(t.datacl) a
                   WHERE t.datname = '$tpl' AND a.privilege_type = 'CONNECT' AND a.grantee NOT IN (0, t.datdba) \\gexec"$'\n'
            files+=("$name $comment") ;;
          mirl_t*)
            pid="${name#mirl_t}"
            [ -d "/proc/${pid%%_*}" ] || work+="DROP DATABASE IF EXISTS \"$name\" WITH (FORCE);"$'\n' ;;
        esac
      done <<<"$rows"
      for tpl in "${templates[@]}"; do
        for ((i = ${ready[$tpl]}; i < pool; i++)); do
          made=$((made + 1))
          work+="CREATE DATABASE \"mirl_pool${tpl#mirl_tpl}_$made\" TEMPLATE \"$tpl\" STRATEGY FILE_COPY;"$'\n'
        done
      done
      # A claim whose copy is gone is over (dropped in an earlier round).
      for claim in "$pooldir/taken/"*; do
        copy="${claim##*/}"
        [ -e "$claim" ] && [ -z "${listed[${copy#*.}]:-}" ] && rm -f "$claim"
      done
      unset ready listed
      if [ -n "$work" ]; then
        ask "$work" || break
        for entry in "${files[@]}"; do
          printf '%s' "${entry#* }" > "$pooldir/.${entry%% *}" && mv "$pooldir/.${entry%% *}" "$pooldir/${entry%% *}"
        done
        # A failing copy must not spin the loop.
        sleep 0.2
      else
        sleep 1
      fi
    done
  ) &
  PG_STOP="kill $! 2>/dev/null; $PG_STOP"
  export MIRL_TEST_PG_REAPER=1 MIRL_TEST_PG_POOL_DIR="$pooldir"

  export MIRL_TEST_PG="Driver={PostgreSQL Unicode};Servername=$sock;Port=5432;Database=mirltest;Username=$superuser"
  export PG_STOP
  echo "PostgreSQL for tests: $sock"
}

mirl_pg_start
