#!/usr/bin/env bash
# Runs a command (bench_dav_requests) with MIRL_TEST_DAV naming a private
# WebDAV server started as the tests start theirs; stops it afterwards.
#
#   bench/dav.sh build/bench/webdav/bench_dav_requests
set -euo pipefail
# shellcheck disable=SC1091
source "$(dirname "$0")/../scripts/lib.sh"
DAV_STOP=
trap 'eval "$DAV_STOP" >/dev/null 2>&1 || true' EXIT
# shellcheck disable=SC1091
source "$ROOT/scripts/test.d/webdav.sh" >&2
"$@"
