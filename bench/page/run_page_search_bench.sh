#!/bin/sh
# Search latency as the user sees it: the real app under Xvfb opens a 1 GiB NDJSON file, a word is
# typed into the query editor, and the page's own clock times the first matches shown and the
# final count after the last keystroke, for a rare word and a frequent one.
# Usage: bench/page/run_page_search_bench.sh <trawlex executable> [file] [work dir]
set -eu
app=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
file=${2:-/tmp/trawlex-bench/json_generic.log}
work=${3:-/tmp/trawlex-page-bench}
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -f "$file" ]; then
    echo "no data: make it with build-rel/bench/make_data json_generic 1024 $file" >&2
    exit 2
fi
# The end-to-end tests' preparation: tools, the driver helpers and the npm packages.
E2E_SUPPORT="$here/../../tests/support/e2e"
. "$E2E_SUPPORT/prepare.sh"
prepare_e2e "$work" "$here/page_search_bench.mjs" || exit $?
home="$work/home"
rm -rf "$home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 0700 "$home/runtime"
cat "$file" > /dev/null  # warm the page cache
exec env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" TRAWLEX_TEST_DIALOG_ANSWERS="$work/dialog-answers" \
    xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/page_search_bench.mjs" "$app" "$work" "$file"
