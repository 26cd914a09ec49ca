#!/bin/sh
# Opening large files in the real window: for each file, three fresh starts of the app under Xvfb
# open it through the page's "Open file", timed by the page's clock from the click until the page
# hears the source is "active", with the app's RSS per entry; `wc -l` and lnav run on the same file
# in the same runs. Prints a line per run, then the medians per file and the seconds per GiB of a
# format opened at several sizes.
# Usage: bench/page/run_page_open_bench.sh [-d data dir] [-c cpu list] [-w work dir] <trawlex executable> [file...]
#   file: a path, or FORMAT:MiB or FORMAT/CLOCK:MiB, made in the data dir with make_data (from the
#         executable's build dir, or $MAKE_DATA) when missing, CLOCK being make_data's --clock
#         (FORMAT.log for 1024 MiB with the default clock, else FORMAT-CLOCK-MiB.log).
#   -d    data dir, default /tmp/trawlex-bench (its 1 GiB FORMAT.log files are the other benchmarks')
#   -c    runs the app, wc and lnav under taskset -c LIST (e.g. 0,1 for two cores)
#   -w    work dir, default /tmp/trawlex-page-open-bench
# Without files: java_log:256 java_log:1024 logfmt:1024 json_generic:1024 java_log:4096
# java_log/ordered:1024 java_log/two-clocks:1024 (about 9.3 GiB of data when none exists yet).
set -eu
usage() {
    sed -n '/^# Usage:/,/^# java_log/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
data=/tmp/trawlex-bench
cpus=
work=/tmp/trawlex-page-open-bench
while getopts d:c:w: opt; do
    case $opt in
        d) data=$OPTARG ;;
        c) cpus=$OPTARG ;;
        w) work=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || usage
[ -x "$1" ] || { echo "not an executable: $1" >&2; exit 2; }
app=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
[ $# -ge 1 ] || set -- java_log:256 java_log:1024 logfmt:1024 json_generic:1024 java_log:4096 \
    java_log/ordered:1024 java_log/two-clocks:1024
if [ -n "$cpus" ] && ! command -v taskset >/dev/null 2>&1; then
    echo "taskset not found (util-linux)" >&2
    exit 2
fi
make_data=${MAKE_DATA:-$(dirname "$app")/bench/make_data}
here="$(cd "$(dirname "$0")" && pwd)"

# resolve ITEM: sets label and file, and for a FORMAT[/CLOCK]:MiB item format, clock and size.
resolve() {
    format=
    if [ -f "$1" ]; then
        file=$1
        label=$(basename "$1")
        return
    fi
    case $1 in
        *:*) ;;
        *) echo "no such file, nor FORMAT:MiB: $1" >&2; exit 2 ;;
    esac
    label=${1%:*}
    size=${1##*:}
    format=${label%%/*}
    clock=jittered
    [ "$label" = "$format" ] || clock=${label#*/}
    case $size in ''|*[!0-9]*) echo "not a size in MiB: $1" >&2; exit 2 ;; esac
    if [ "$clock" = jittered ] && [ "$size" = 1024 ]; then
        file=$data/$format.log
    else
        file=$data/$format-$clock-$size.log
    fi
}

# What is missing is made once the disk is known to hold it.
need=0
for item in "$@"; do
    resolve "$item"
    [ -z "$format" ] || [ -f "$file" ] || need=$((need + size))
done
if [ "$need" -gt 0 ]; then
    [ -x "$make_data" ] || { echo "make_data not found at $make_data (build the bench target, or set MAKE_DATA)" >&2; exit 2; }
    mkdir -p "$data"
    free=$(df -Pm "$data" | awk 'NR == 2 { print $4 }')
    if [ "$free" -lt $((need + 1024)) ]; then
        echo "$need MiB of data to make in $data but only $free MiB free" >&2
        exit 2
    fi
fi
# Each item becomes its label and path.
n=$#
while [ "$n" -gt 0 ]; do
    resolve "$1"
    shift
    n=$((n - 1))
    if [ -n "$format" ] && [ ! -f "$file" ]; then
        echo "making $file ($format, $size MiB, --clock=$clock)"
        "$make_data" --clock="$clock" "$format" "$size" "$file.part"
        mv "$file.part" "$file"
    fi
    set -- "$@" "$label" "$file"
done

# The end-to-end tests' preparation: tools, the driver helpers and the npm packages.
E2E_SUPPORT="$here/../../tests/support/e2e"
. "$E2E_SUPPORT/prepare.sh"
if ! prepare_e2e "$work" "$here/page_open_bench.mjs" "$E2E_SUPPORT/ui.mjs" \
    "$here/../../tests/integration/e2e/page_actions.mjs"; then
    echo "cannot drive the window (it needs xvfb-run, Xvfb, WebKitWebDriver, node and npm): see above" >&2
    exit 2
fi
exec xvfb-run -a -s "-screen 0 1920x1200x24" node "$work/page_open_bench.mjs" "$app" "$work" "$cpus" "$@"
