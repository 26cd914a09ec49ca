#!/usr/bin/env bash
# page_files_gen_test.sh <page_files_gen> <work dir>: the generated table is rewritten only when
# the page changed, so that an unchanged page compiles and links nothing again.
set -euo pipefail
gen="$1" work="$2"

failures=0
check() {
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

rm -rf "$work"
mkdir -p "$work/page/assets"
echo '<!doctype html>' >"$work/page/index.html"
echo 'console.log(1);' >"$work/page/assets/app.js"
table="$work/table.cpp"
generate() { "$gen" "$table" "$work/page" "$work/page/index.html" "$work/page/assets/app.js"; }

generate
first="$(cat "$table")"
written_at="$(stat -c %.9Y "$table")"
touch "$work/page/index.html" "$work/page/assets/app.js"
generate
check "the same page leaves the table untouched" test "$(stat -c %.9Y "$table")" = "$written_at"
echo 'console.log(2);' >"$work/page/assets/app.js"
generate
check "a changed page writes a new table" test "$(cat "$table")" != "$first"
check "no temporary file is left" test ! -e "$table.tmp"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
