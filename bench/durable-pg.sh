#!/usr/bin/env bash
# Runs a command (a benchmark, bench/compare.py) with MIRL_TEST_PG naming a
# private PostgreSQL server that keeps the durable defaults (fsync,
# synchronous_commit and full_page_writes on), unlike the test server;
# stops the server afterwards. Benchmarks refuse a server without them.
#
#   bench/durable-pg.sh build-bench/bench/archive/bench_archive
set -euo pipefail
# shellcheck disable=SC1091
source "$(dirname "$0")/../scripts/lib.sh"
export MIRL_PG_DURABLE=1
PG_STOP=
trap 'eval "$PG_STOP" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$ROOT/scripts/test.d/postgres.sh" >&2
sock="$(sed -n 's/.*Servername=\([^;]*\);.*/\1/p' <<<"$MIRL_TEST_PG")"
psql -X -At -h "$sock" -U mirltest -d postgres \
  -c "select 'PostgreSQL for benchmarks: fsync=' || current_setting('fsync') || ' synchronous_commit=' ||
             current_setting('synchronous_commit') || ' full_page_writes=' || current_setting('full_page_writes')" >&2
"$@"
