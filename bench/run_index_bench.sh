#!/bin/sh
# Index throughput on 1 GiB files beside the scan limit (wc -l) and lnav's load of the same file.
# Usage: bench/run_index_bench.sh <build dir> [data dir]
set -eu
build=${1:?build dir}
data=${2:-/tmp/trawlex-bench}
mkdir -p "$data"
for format in json_generic logfmt java_log; do
    file="$data/$format.log"
    [ -f "$file" ] || "$build/bench/make_data" "$format" 1024 "$file"
    cat "$file" > /dev/null  # warm the page cache
    printf '%s\n' "== $format"
    /usr/bin/time -f 'wc -l: %e s' wc -l "$file"
    if [ "$format" = java_log ] && command -v lnav > /dev/null; then
        /usr/bin/time -f 'lnav: %e s' lnav -n -c ';SELECT count(*) FROM all_logs' "$file" | tail -n 2
    fi
    "$build/bench/file_index_bench" "$file" 3
done
