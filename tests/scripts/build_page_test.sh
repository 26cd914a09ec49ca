#!/usr/bin/env bash
# build_page_test.sh <source dir> <work dir>: scripts/build_page builds the page once per set of
# inputs. The scripts run on a stand-in ui/ whose build only counts its runs and copies
# index.html, so the test needs npm but not the page's packages. Exit 77 (skipped) without npm.
set -euo pipefail
source="$1" work="$2"
if ! command -v npm >/dev/null 2>&1; then
  echo "skipped: npm not found"
  exit 77
fi

failures=0
check() {
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

rm -rf "$work"
mkdir -p "$work/tree/scripts" "$work/tree/ui/sub" "$work/tree/ui/node_modules/pkg"
cp "$source/scripts/build_page" "$source/scripts/page_inputs_hash" "$work/tree/scripts/"
ui="$work/tree/ui"
cat >"$ui/package.json" <<'JSON'
{ "private": true, "scripts": { "build": "sh ../build.sh" } }
JSON
# The stand-in build: fails while ../../fail exists, as tsc does on a type error.
cat >"$work/tree/build.sh" <<'SH'
echo run >>../../builds.log
[ -e ../../fail ] && exit 1
mkdir -p dist && cp index.html dist/
SH
echo '<!doctype html>' >"$ui/index.html"
echo 'export const a = 1;' >"$ui/a.ts"
echo 'export const b = 2;' >"$ui/sub/b.ts"
echo '{"lockfileVersion": 3}' >"$ui/package-lock.json"
echo 'module' >"$ui/node_modules/pkg/index.js"

hash() { "$work/tree/scripts/page_inputs_hash" "${1:-$ui}"; }
build() { (cd "$work" && tree/scripts/build_page); }
builds() { if [ -f "$work/builds.log" ]; then wc -l <"$work/builds.log"; else echo 0; fi; }
same() { [ "$1" = "$2" ]; }
differs() { [ "$1" != "$2" ]; }

# The hash: file contents and names count; times, node_modules/ and dist/ do not.
h0="$(hash)"
touch -d '2001-02-03 04:05' "$ui/a.ts" "$ui/sub/b.ts" "$ui/sub"
check "a new modification time keeps the hash" same "$h0" "$(hash)"
cp -r "$ui" "$work/copy"
check "a copy elsewhere has the same hash" same "$h0" "$(hash "$work/copy")"
mkdir -p "$ui/dist" && echo old >"$ui/dist/stale.js"
echo changed >"$ui/node_modules/pkg/index.js"
check "node_modules and dist are not inputs" same "$h0" "$(hash)"
rm -rf "$ui/dist"
edit_cases=(
  "an edited file|echo 'export const a = 3;' >'$ui/a.ts'"
  "a new file that git does not track|echo x >'$ui/sub/new.ts'"
  "a renamed file|mv '$ui/sub/b.ts' '$ui/sub/c.ts'"
  "a new lock file|echo '{}' >'$ui/package-lock.json'"
)
for c in "${edit_cases[@]}"; do
  before="$(hash)"
  eval "${c#*|}"
  check "${c%%|*} changes the hash" differs "$before" "$(hash)"
done

# build_page: one build per set of inputs, and no record of a build that failed.
build
check "the first run builds" same 1 "$(builds)"
check "a build records its inputs" same "$(hash)" "$(cat "$ui/dist/.inputs-sha256")"
built_at="$(stat -c %.9Y "$ui/dist/index.html")"
build
touch "$ui/a.ts"
build
check "unchanged inputs, only touched, are not built again" same 1 "$(builds)"
check "dist is left as it was" same "$built_at" "$(stat -c %.9Y "$ui/dist/index.html")"
echo 'export const a = 4;' >"$ui/a.ts"
build
check "a changed input builds again" same 2 "$(builds)"
touch "$work/fail"
echo 'export const a = 5;' >"$ui/a.ts"
check "a failed build fails build_page" eval '! build >/dev/null 2>&1'
check "a failed build leaves no record" test ! -e "$ui/dist/.inputs-sha256"
echo 'export const a = 4;' >"$ui/a.ts"
rm "$work/fail"
build
check "after a failure the next run builds, even of inputs built before" same 4 "$(builds)"
rm -rf "$ui/dist"
build
check "a missing dist is built" same 5 "$(builds)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
