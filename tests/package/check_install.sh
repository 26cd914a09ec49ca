#!/usr/bin/env bash
# check_install.sh <cmake> <build dir> <built trawlex> <source dir> <work dir>: a staged
# `cmake --install --prefix` lays out the executable, the desktop entry and the icons.
set -euo pipefail
cmake="$1" build="$2" built="$3" source="$4" work="$5"
. "$(dirname "$0")/package_tree.sh"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

check_tree "$prefix"
cmp -s "$built" "$prefix/bin/trawlex" || fail "bin/trawlex is not the built executable"
cmp -s "$source/config/icons/icon.svg" "$prefix/share/icons/hicolor/scalable/apps/com.trawlex.app.svg" ||
  fail "the scalable icon is not config/icons/icon.svg"
check_desktop_entry "$prefix/share/applications/com.trawlex.app.desktop"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed tree: ${#bundle_files[@]} files as expected"
