#!/bin/sh
# The file source until "active" beside wc -l and lnav on the same 1 GiB file, and a pipe source
# fed 1 GB by cat | nc beside cat alone and beside cat | nc into a socket that discards.
# Usage: bench/run_source_bench.sh <release build dir> [data dir]
set -eu
build=${1:?build dir}
data=${2:-/tmp/trawlex-bench}
mkdir -p "$data"
for format in json_generic java_log; do
    file="$data/$format.log"
    [ -f "$file" ] || "$build/bench/make_data" "$format" 1024 "$file"
    cat "$file" > /dev/null  # warm the page cache
    printf '%s\n' "== $format"
    /usr/bin/time -f 'wc -l: %e s' wc -l "$file"
    if command -v lnav > /dev/null; then
        /usr/bin/time -f 'lnav: %e s' lnav -n -c ';SELECT count(*) FROM all_logs' "$file" | tail -n 2
    fi
    "$build/bench/source_bench" file "$file"
    /usr/bin/time -f 'cat > /dev/null: %e s' cat "$file" > /dev/null
    "$build/bench/source_bench" discard "$file"
    "$build/bench/source_bench" pipe "$file"
done
