#!/usr/bin/env bash
# check_deb.sh <cpack> <build dir> <source dir> <work dir>: CPack's .deb holds the installed tree
# under /usr with a stripped executable, and carries its Debian dependencies.
set -euo pipefail
cpack="$1" build="$2" source="$3" work="$4"
. "$(dirname "$0")/package_tree.sh"

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
debs=("$work"/trawlex_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one trawlex_*.deb in $work"
  exit 1
fi
deb="${debs[0]}"
echo "package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
# The app's configured version.
[ "$(field Package)" = trawlex ] || fail "Package is $(field Package)"
[ "$(field Version)" = 0.2.26 ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends="$(field Depends)"
# The names alone, without their versions.
depends_names="$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//')"
for lib in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libre2-9 libsodium23 libcurl4; do
  printf '%s\n' "$depends_names" | grep -qxF "$lib" || fail "Depends lacks $lib: $depends"
done
[ "$(field Recommends)" = netcat-openbsd ] || fail "Recommends is $(field Recommends)"

dpkg-deb --extract "$deb" "$work/root"
check_tree "$work/root/usr"
if readelf --section-headers --wide "$work/root/usr/bin/trawlex" | grep -q '\.debug_info'; then
  fail "usr/bin/trawlex carries debug info"
fi
cmp -s "$source/config/com.trawlex.app.desktop" "$work/root/usr/share/applications/com.trawlex.app.desktop" ||
  fail "the desktop entry is not config/com.trawlex.app.desktop"
check_desktop_entry "$work/root/usr/share/applications/com.trawlex.app.desktop"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package: ${#bundle_files[@]} files under /usr; Depends: $depends"
