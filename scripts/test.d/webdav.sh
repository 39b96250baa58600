# Sourced by scripts/test: starts a throw-away Apache WebDAV server (mod_dav
# with its file-system store, which keeps the properties clients write) for
# the document-server tests, listening on 127.0.0.1 only, behind Basic
# authentication with one test account. Exports
#   MIRL_TEST_DAV           the address of the served collection (ends "/")
#   MIRL_TEST_DAV_USER      the account's name
#   MIRL_TEST_DAV_PASSWORD  its password
# DAV_STOP stops the server and removes its folder.
#
# Run as root (CI) the server runs as the "www-data" account; run as an
# ordinary user it runs as that user.

mirl_dav_start() {
  local bin=/usr/sbin/apache2 modules=/usr/lib/apache2/modules
  if [ ! -x "$bin" ] || [ ! -e "$modules/mod_dav_fs.so" ]; then
    echo "webdav.sh: Apache with mod_dav is missing (package apache2)" >&2
    return 1
  fi

  local dir run=() account
  dir="$(mktemp -d /tmp/mirl-dav.XXXXXX)"
  DAV_STOP="rm -rf '$dir'"
  account="$(id -un)"
  if [ "$(id -u)" -eq 0 ]; then
    account=www-data
    run=(runuser -u "$account" --)
  fi
  mkdir -p "$dir/store" "$dir/locks" "$dir/run"
  chmod 0755 "$dir"
  # 16 characters: the log-on dialog takes passwords of up to 20.
  local user=mirltest password
  password="$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  htpasswd -cbB "$dir/users" "$user" "$password" >/dev/null 2>&1 || {
    echo "webdav.sh: htpasswd failed (package apache2-utils)" >&2
    return 1
  }
  [ "$(id -u)" -eq 0 ] && chown -R "$account:" "$dir"

  local port tries=0 started=
  while [ $tries -lt 20 ]; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 20000))
    cat >"$dir/httpd.conf" <<CONF
ServerRoot "$dir"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$dir/run/httpd.pid"
ErrorLog "$dir/error.log"
LogLevel warn
DefaultRuntimeDir "$dir/run"
Mutex file:$dir/run
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
StartServers 1
ServerLimit 2
ThreadsPerChild 16
MaxRequestWorkers 32
DavLockDB "$dir/locks/lockdb"
DocumentRoot "$dir/store"
<Directory "$dir/store">
  Dav On
  DavDepthInfinity On
  AuthType Basic
  AuthName "Mirl test store"
  AuthBasicProvider file
  AuthUserFile "$dir/users"
  Require valid-user
</Directory>
CONF
    if "${run[@]}" "$bin" -f "$dir/httpd.conf" -k start >"$dir/start.log" 2>&1; then
      # Started when it answers (401 without credentials).
      local i
      for i in $(seq 1 50); do
        if curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/" 2>/dev/null | grep -q 401; then
          started=1
          break
        fi
        sleep 0.1
      done
      [ -n "$started" ] && break
      "${run[@]}" "$bin" -f "$dir/httpd.conf" -k stop >/dev/null 2>&1 || true
    fi
  done
  if [ -z "$started" ]; then
    cat "$dir/start.log" "$dir/error.log" >&2 2>/dev/null
    return 1
  fi

  DAV_STOP="${run[*]} $bin -f '$dir/httpd.conf' -k stop >/dev/null 2>&1; sleep 0.5; $DAV_STOP"
  export MIRL_TEST_DAV="http://127.0.0.1:$port/"
  export MIRL_TEST_DAV_USER="$user"
  export MIRL_TEST_DAV_PASSWORD="$password"
  export DAV_STOP
  echo "WebDAV for tests: $MIRL_TEST_DAV"
}

mirl_dav_start
