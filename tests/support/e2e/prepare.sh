# Sourced by the end-to-end runners: prepare_e2e <work dir> <file>... checks the tools, copies the
# shared package and helpers with the given files into the work dir and installs the npm packages
# there on first use. Returns 77 (skipped) when something is missing.
prepare_e2e() {
    work="$1"
    shift
    support="${E2E_SUPPORT:-$(cd "$(dirname "$0")/../../support/e2e" && pwd)}"
    for tool in xvfb-run Xvfb WebKitWebDriver node npm; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool not found"
            return 77
        fi
    done
    mkdir -p "$work"
    cp "$support/package.json" "$support/package-lock.json" "$support/webdriver.mjs" "$@" "$work/"
    if [ ! -d "$work/node_modules/selenium-webdriver" ]; then
        if ! (cd "$work" && npm ci --no-audit --no-fund >npm-ci.log 2>&1); then
            echo "skipped: npm ci failed (see $work/npm-ci.log)"
            return 77
        fi
    fi
    return 0
}
