#!/bin/sh
# Peak memory of a file source that loads files of very long lines: one 256 MiB line, and a 3 GiB
# sparse file (zero bytes, no line feed at all), each opened as a file source until "active"
# under /usr/bin/time -v.
# Usage: bench/run_long_line_bench.sh <release build dir> [data dir]
set -eu
build=${1:?build dir}
data=${2:-/tmp/trawlex-bench}
mkdir -p "$data"
one_line="$data/one_line_256m.log"
[ -f "$one_line" ] || { head -c 268435456 /dev/zero | tr '\0' 'a'; echo; } > "$one_line"
sparse="$data/sparse_3g.log"
rm -f "$sparse"
truncate -s 3G "$sparse"
for file in "$one_line" "$sparse"; do
    /usr/bin/time -f 'peak RSS: %M KiB, %e s' "$build/bench/source_bench" file "$file"
done
rm -f "$sparse"
