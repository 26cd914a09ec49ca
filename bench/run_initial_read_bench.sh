#!/bin/sh
# The file source's initial read of 1 GiB NDJSON, logfmt and Java-style files, in one pass and
# in chunks on the pool, each three times (take the median), with the entry counts, which must
# be the same, and the CPU time of each run.
# Usage: bench/run_initial_read_bench.sh <release build dir> [data dir] [workers...]
set -eu
build=${1:?build dir}
data=${2:-/tmp/trawlex-bench}
shift $(( $# < 2 ? $# : 2 ))
mkdir -p "$data"
for format in java_log logfmt json_generic; do
    file="$data/$format.log"
    [ -f "$file" ] || "$build/bench/make_data" "$format" 1024 "$file"
    cat "$file" > /dev/null  # warm the page cache
    printf '%s\n' "== $format"
    for run in 1 2 3; do
        "$build/bench/source_bench" initial "$file" one-pass
        if [ $# -eq 0 ]; then
            "$build/bench/source_bench" initial "$file"
        else
            for workers in "$@"; do "$build/bench/source_bench" initial "$file" "$workers"; done
        fi
    done
done
