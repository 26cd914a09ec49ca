#!/bin/sh
# Live streams in the real window under Xvfb: command sources (and followed Docker containers when
# an engine answers) printing realistic lines at an exact rate, with the table following the tail.
# Prints the CPU of the app and of its web process over a fixed window beside the same run with no
# page, the web process's RSS before, at the end of streaming and after it, and the medians.
# Usage: bench/page/run_page_stream_bench.sh [-m short|normal|long] [-r runs] [-w work dir] <trawlex executable> [scenario...]
#   scenario: KIND:NxR, N sources of KIND "command" or "docker" at R lines/s each; default
#             command:20x50 command:1x1000 docker:20x50 docker:1x1000
#   -m    short: 5 s warm-up, 20 s window, 20 s after, 1 run (a quick look);
#         normal (default): 15 s warm-up, 60 s window, 120 s after;
#         long: as normal, with 10 minutes of streaming before the streams end
#   -r    runs per scenario and mode (default 3, 1 when short); the medians are printed
#   -w    work dir, default /tmp/trawlex-page-stream-bench
# The line generator is bench/line_rate from the executable's build dir, or $LINE_RATE. Docker
# scenarios need busybox:latest in the engine; they are skipped when no engine answers.
# CALL_COSTS=1 also times the calls a following table makes (list_sources, get_total_count,
# get_display_window), 200 each, after the window of each run with the page.
# BARE=1 adds a third run of each: no page, the sources opened by the empty document with channels
# that only count what is delivered (the cost of the delivery alone).
set -eu
usage() {
    sed -n '/^# Usage:/,/^#   -w/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
mode=normal
runs=
work=/tmp/trawlex-page-stream-bench
while getopts m:r:w: opt; do
    case $opt in
        m) mode=$OPTARG ;;
        r) runs=$OPTARG ;;
        w) work=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
[ -x "$1" ] || { echo "not an executable: $1" >&2; exit 2; }
app=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
[ $# -ge 1 ] || set -- command:20x50 command:1x1000 docker:20x50 docker:1x1000
case $mode in
    short) timing="5 20 0 20"; runs=${runs:-1} ;;
    normal) timing="15 60 0 120"; runs=${runs:-3} ;;
    long) timing="15 60 600 120"; runs=${runs:-3} ;;
    *) usage ;;
esac
line_rate=${LINE_RATE:-$(dirname "$app")/bench/line_rate}
[ -x "$line_rate" ] || { echo "line_rate not found at $line_rate (build the bench target, or set LINE_RATE)" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
E2E_SUPPORT="$here/../../tests/support/e2e"
. "$E2E_SUPPORT/prepare.sh"
if ! prepare_e2e "$work" "$here/page_stream_bench.mjs" "$E2E_SUPPORT/ui.mjs" \
    "$here/../../tests/integration/e2e/page_actions.mjs"; then
    echo "cannot drive the window (it needs xvfb-run, Xvfb, WebKitWebDriver, node and npm): see above" >&2
    exit 2
fi
# shellcheck disable=SC2086 # timing is four numbers
exec xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/page_stream_bench.mjs" "$app" "$work" "$line_rate" \
    $timing "$runs" "$@"
