# Sourced by scripts/test: starts a throw-away Dovecot IMAP server for the
# mail store tests, listening on 127.0.0.1 only, plain log-in allowed (the
# loopback needs no TLS). Any account name logs in with the one password and
# has a mailbox of its own, so that test processes running at once share no
# mailbox and no per-account connection cap. Exports
#   MIRL_TEST_IMAP           host:port of the server
#   MIRL_TEST_IMAP_USER      an account's name (tests add their own suffix)
#   MIRL_TEST_IMAP_PASSWORD  the password
# IMAP_STOP stops the server and removes its folder.
#
# Run as root (CI) the server's own processes run as its system accounts and
# the mail as "nobody"; run as an ordinary user everything runs as that user.

mirl_imap_start() {
  local bin=/usr/sbin/dovecot
  if [ ! -x "$bin" ]; then
    echo "dovecot.sh: Dovecot is missing (package dovecot-imapd)" >&2
    return 1
  fi

  local dir internal login mailuser
  dir="$(mktemp -d /tmp/mirl-imap.XXXXXX)"
  IMAP_STOP="rm -rf '$dir'"
  mkdir -p "$dir/run" "$dir/state" "$dir/home"
  chmod 0755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    internal=dovecot
    login=dovenull
    mailuser=nobody
    chown "$mailuser:" "$dir/home"
  else
    internal="$(id -un)"
    login="$internal"
    mailuser="$internal"
  fi
  local uid gid
  uid="$(id -u "$mailuser")"
  gid="$(id -g "$mailuser")"

  local user=mirltest password
  password="$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')"

  local port tries=0 started=
  while [ $tries -lt 20 ]; do
    tries=$((tries + 1))
    port=$((20000 + RANDOM % 20000))
    cat >"$dir/dovecot.conf" <<CONF
protocols = imap
listen = 127.0.0.1
base_dir = $dir/run
state_dir = $dir/state
log_path = $dir/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = $internal
default_login_user = $login
first_valid_uid = 0
mail_location = maildir:~/Maildir
namespace inbox {
  inbox = yes
  separator = .
}
passdb {
  driver = static
  args = password=$password
}
userdb {
  driver = static
  args = uid=$uid gid=$gid home=$dir/home/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    address = 127.0.0.1
    port = $port
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
}
service stats {
  unix_listener stats-writer {
    mode = 0666
  }
}
CONF
    if "$bin" -c "$dir/dovecot.conf" >"$dir/start.log" 2>&1; then
      local i
      for i in $(seq 1 50); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
          started=1
          break
        fi
        sleep 0.1
      done
      [ -n "$started" ] && break
      "$bin" -c "$dir/dovecot.conf" stop >/dev/null 2>&1 || true
    fi
  done
  if [ -z "$started" ]; then
    cat "$dir/start.log" "$dir/dovecot.log" >&2 2>/dev/null
    return 1
  fi

  IMAP_STOP="$bin -c '$dir/dovecot.conf' stop >/dev/null 2>&1; sleep 0.5; $IMAP_STOP"
  export MIRL_TEST_IMAP="127.0.0.1:$port"
  export MIRL_TEST_IMAP_USER="$user"
  export MIRL_TEST_IMAP_PASSWORD="$password"
  export IMAP_STOP
  echo "Dovecot IMAP for tests: $MIRL_TEST_IMAP"
}

mirl_imap_start
