#!/bin/sh
# Runs the end-to-end tests of the page on the real app: run_page_e2e.sh <trawlex executable>
# <work dir>. Exit 77 (skipped) when a tool is missing. The app runs in a fresh home inside the
# work dir; screenshots are saved there.
set -u
app="$1"
work="$2"
here="$(cd "$(dirname "$0")" && pwd)"
support="$(cd "$here/../../support/e2e" && pwd)"

. "$support/prepare.sh"
prepare_e2e "$work" "$here"/page*.mjs "$support/ui.mjs" || exit $?
if ! command -v nc >/dev/null 2>&1; then
    echo "skipped: nc not found"
    exit 77
fi

home="$work/home"
fresh_home() {
    rm -rf "$home" "$work/data" "$work"/*.png
    mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime" "$work/data"
    chmod 0700 "$home/runtime"
    cp "$here"/data/*.log "$work/data/"
}
# The 200,000-line file is made here rather than kept in the tree.
awk 'BEGIN { for (i = 1; i <= 200000; i++) {
    s = int((i - 1) / 1000); ms = (i - 1) % 1000
    printf "2026-03-15T%02d:%02d:%02d.%03dZ INFO worker-%d line %d of the big file\n", 10 + int(s / 3600), int(s / 60) % 60, s % 60, ms, i % 7, i } }' \
    >"$work/big.log"
# Six rows just under 16 MiB, each after a short one (page_hugerows.mjs).
for i in 1 2 3 4 5 6; do
    printf '2026-03-17T10:00:%02d.000Z short row %d\n' "$((2 * i))" "$i"
    printf '2026-03-17T10:00:%02d.000Z huge row %d ' "$((2 * i + 1))" "$i"
    head -c $((16 * 1024 * 1024 - 64 - 36)) /dev/zero | tr '\0' 'x'
    printf '\n'
done >"$work/huge.log"
# 5,000 JSON lines for the search scenarios: every 8th holds "needle" (625), every 5th is an error (1,000).
awk 'BEGIN { for (i = 1; i <= 5000; i++) {
    s = int(i / 10); ms = (i % 10) * 100
    printf "{\"timestamp\":\"2026-03-16T10:%02d:%02d.%03dZ\",\"level\":\"%s\",\"message\":\"search line %d %s\",\"worker\":\"w-%d\"}\n",
        int(s / 60), s % 60, ms, (i % 5 == 0 ? "error" : "info"), i, (i % 8 == 0 ? "has the needle" : "is hay"), i % 4 } }' \
    >"$work/search.log"

# A zone away from UTC with a half-hour offset, so that local time (the date range, the histogram's
# axis) and UTC (rows, tooltip, range chip) cannot be mixed up unnoticed.
run_page_tests() {
    fresh_home
    # The output is kept to look for the lost session; the status comes through a file, past tee.
    {
        env TZ="Asia/Kolkata" HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
            XDG_RUNTIME_DIR="$home/runtime" PATH="$home/.local/bin:$PATH" \
            TRAWLEX_TEST_DIALOG_ANSWERS="$work/dialog-answers" \
            TRAWLEX_FEEDBACK_API_KEY="lin_api_test_key" TRAWLEX_FEEDBACK_TEAM_ID="team-e2e" \
            xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/page.mjs" "$app" "$work" "$home" "$work/data"
        echo $? >"$work/status"
    } 2>&1 | tee "$work/run.log"
    return "$(cat "$work/status")"
}
# WebKit's software renderer under Xvfb crashes now and then (a segfault in its compositor or in
# Mesa's rasteriser), which ends the WebDriver session, or, once the shell has loaded the page
# again, fails the step that was running. Only then is the whole run tried once more.
run_page_tests
status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] &&
    grep -q -e "NoSuchSessionError" -e "the page's web process ended (it crashed)" "$work/run.log"; then
    echo "the browser session was lost (WebKit crashed): running the page tests once more"
    run_page_tests
    status=$?
fi
exit "$status"
