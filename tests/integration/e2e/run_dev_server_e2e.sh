#!/bin/sh
# Runs the development build against a stand-in for the development server:
# run_dev_server_e2e.sh <development build> <work dir> <page build output>. A static server of the
# built page listens on the server's port 1420 while the app loads from it. The port is the
# machine's, so runs of this test in other build trees take turns at it through a lock file. Exit 77
# (skipped) when a tool is missing, the page is not built, the turn does not come within two
# minutes or the port is taken by something else.
set -u
app="$1"
work="$2"
page="$3"
here="$(cd "$(dirname "$0")" && pwd)"

. "$here/../../support/e2e/prepare.sh"
prepare_e2e "$work" "$here/dev_server.mjs" || exit $?
if [ ! -f "$page/index.html" ]; then
    echo "skipped: the page is not built ($page/index.html; scripts/build_page makes it)"
    exit 77
fi
if ! command -v python3 >/dev/null 2>&1; then
    echo "skipped: python3 not found"
    exit 77
fi
lock=/tmp/trawlex-dev-server-port-1420.lock
: >>"$lock" 2>/dev/null
if [ ! -r "$lock" ]; then
    echo "skipped: cannot open $lock, which runs of this test share for port 1420"
    exit 77
fi
exec 9<"$lock"
if ! flock -w 120 9; then
    echo "skipped: another run of this test held port 1420 for two minutes (lock $lock)"
    exit 77
fi
if python3 -c 'import socket, sys; s = socket.socket(); sys.exit(0 if s.connect_ex(("127.0.0.1", 1420)) == 0 else 1)'; then
    echo "skipped: port 1420 is in use (a development server is running?)"
    exit 77
fi

home="$work/home"
rm -rf "$home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 0700 "$home/runtime"

# Only this script and its server hold the lock, so that the turn ends with them.
python3 -m http.server 1420 --bind 127.0.0.1 --directory "$page" >"$work/http-server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null' EXIT
# Up once it answers, within ten seconds.
if ! python3 - <<'PY'
import time, urllib.request
end = time.monotonic() + 10
while True:
    try:
        urllib.request.urlopen("http://127.0.0.1:1420/", timeout=1).read()
        break
    except OSError:
        if time.monotonic() > end:
            raise SystemExit(1)
        time.sleep(0.1)
PY
then
    echo "the static server on port 1420 did not start (see $work/http-server.log)"
    exit 1
fi

env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" \
    xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/dev_server.mjs" "$app" "$work" 9<&-
