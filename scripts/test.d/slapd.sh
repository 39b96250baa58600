# Sourced by scripts/test: starts a throw-away OpenLDAP server on 127.0.0.1
# for the tests of the LDAP account listing, holding the small directory in
# tests/fixtures/ldap. Only the account "cn=reader" may read it. Exports
# MIRL_TEST_LDAP (its address) and MIRL_TEST_LDAP_BASE; LDAP_STOP stops it and
# removes its folder.

mirl_ldap_start() {
  local slapd=/usr/sbin/slapd slapadd=/usr/sbin/slapadd
  if [ ! -x "$slapd" ] || [ ! -x "$slapadd" ]; then
    echo "slapd.sh: $slapd is missing (package slapd)" >&2
    return 1
  fi
  local fixtures="$ROOT/tests/fixtures/ldap" base="dc=mirl,dc=test" dir
  dir="$(mktemp -d /tmp/mirl-ldap.XXXXXX)"
  LDAP_STOP="rm -rf '$dir'"
  mkdir -m 0700 "$dir/data"
  cat >"$dir/slapd.conf" <<CONF
include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/nis.schema
include /etc/ldap/schema/inetorgperson.schema
include $fixtures/mirl-test.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile $dir/slapd.pid
database mdb
maxsize 16777216
suffix "$base"
directory $dir/data
access to attrs=userPassword by anonymous auth by * none
access to * by dn.exact="cn=reader,$base" read by * none
CONF
  "$slapadd" -q -f "$dir/slapd.conf" -l "$fixtures/accounts.ldif" >"$dir/slapadd.log" 2>&1 || {
    cat "$dir/slapadd.log" >&2
    return 1
  }
  # The first free port of a few tried; slapd ends at once when it cannot listen.
  local port started=
  for port in $(shuf -i 20000-60000 -n 20); do
    if "$slapd" -f "$dir/slapd.conf" -h "ldap://127.0.0.1:$port/" >"$dir/slapd.log" 2>&1; then
      started=1
      break
    fi
  done
  if [ -z "$started" ]; then
    cat "$dir/slapd.log" >&2
    return 1
  fi
  # slapd writes its pid file once it listens.
  local i
  for i in $(seq 1 100); do
    [ -s "$dir/slapd.pid" ] && break
    sleep 0.1
  done
  LDAP_STOP="kill \$(cat '$dir/slapd.pid' 2>/dev/null) 2>/dev/null; $LDAP_STOP"
  export MIRL_TEST_LDAP="ldap://127.0.0.1:$port" MIRL_TEST_LDAP_BASE="$base"
  export LDAP_STOP
  echo "OpenLDAP for tests: $MIRL_TEST_LDAP"
}

mirl_ldap_start
