#!/bin/sh
# Runs the shell smoke test: run_e2e.sh <test app> <work dir>. Exit 77 (skipped) when a tool is
# missing; installs the npm packages into the work dir with `npm ci` on first use.
set -u
app="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../support/e2e/prepare.sh"
prepare_e2e "$work" "$here/smoke.mjs" || exit $?

exec xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/smoke.mjs" "$app" "$work"
