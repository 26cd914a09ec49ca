#!/bin/sh
# Runs the end-to-end test of the real app: run_e2e.sh <trawlex executable> <work dir>. Exit 77
# (skipped) when a tool is missing; installs the npm packages into the work dir with `npm ci` on
# first use. The app runs in a fresh temporary home, so nothing of the real one is touched.
set -u
app="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"

. "$here/../../support/e2e/prepare.sh"
prepare_e2e "$work" "$here/app.mjs" || exit $?

home="$work/home"
rm -rf "$home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 0700 "$home/runtime"
cp "$here/data/app.log" "$home/app.log"

exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" \
    xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/app.mjs" "$app" "$work" "$home/app.log"
