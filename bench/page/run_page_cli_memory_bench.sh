#!/bin/sh
# What command-line answers leave in the app: the real app under Xvfb opens a file of about 1.2 M
# entries through the page, then answers `trawlex tail --last N` a few times and
# `trawlex query TEXT --context N` once or more; the app's RSS before, after each answer and at its
# peak while answering are printed, with a hash of each answer.
# Usage: bench/page/run_page_cli_memory_bench.sh <trawlex executable> [file] [work dir]
#   file: default /tmp/trawlex-bench/java_log-150.log, made with make_data (java_log, 150 MiB) from
#         the executable's build dir, or $MAKE_DATA, when missing
#   TAILS (2), LAST (1000000), QUERY (1234), CONTEXT (1000) and QUERIES (1) in the environment
#   change the asks.
set -eu
[ $# -ge 1 ] || { sed -n '/^# Usage:/,/^#   change/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ -x "$1" ] || { echo "not an executable: $1" >&2; exit 2; }
app=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
file=${2:-/tmp/trawlex-bench/java_log-150.log}
work=${3:-/tmp/trawlex-page-cli-memory-bench}
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -f "$file" ]; then
    make_data=${MAKE_DATA:-$(dirname "$app")/bench/make_data}
    [ -x "$make_data" ] || { echo "make_data not found at $make_data (build the bench target, or set MAKE_DATA)" >&2; exit 2; }
    mkdir -p "$(dirname "$file")"
    "$make_data" java_log 150 "$file.part"
    mv "$file.part" "$file"
fi
E2E_SUPPORT="$here/../../tests/support/e2e"
. "$E2E_SUPPORT/prepare.sh"
if ! prepare_e2e "$work" "$here/page_cli_memory_bench.mjs" "$E2E_SUPPORT/ui.mjs" \
    "$here/../../tests/integration/e2e/page_actions.mjs"; then
    echo "cannot drive the window (it needs xvfb-run, Xvfb, WebKitWebDriver, node and npm): see above" >&2
    exit 2
fi
cat "$file" > /dev/null  # warm the page cache
exec xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/page_cli_memory_bench.mjs" "$app" "$work" "$file" \
    "${TAILS:-2}" "${LAST:-1000000}" "${QUERY:-1234}" "${CONTEXT:-1000}" "${QUERIES:-1}"
