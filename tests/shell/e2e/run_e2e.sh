#!/bin/sh
# Runs the shell smoke test: run_e2e.sh <test app> <work dir>. Exit 77 (skipped) when a tool is
# missing; installs the npm packages into the work dir with `npm ci` on first use.
set -u
app="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"

for tool in xvfb-run Xvfb WebKitWebDriver node npm; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool not found"
        exit 77
    fi
done

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$here/smoke.mjs" "$work/"
if [ ! -d "$work/node_modules/selenium-webdriver" ]; then
    if ! (cd "$work" && npm ci --no-audit --no-fund >npm-ci.log 2>&1); then
        echo "skipped: npm ci failed (see $work/npm-ci.log)"
        exit 77
    fi
fi

exec xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/smoke.mjs" "$app" "$work"
