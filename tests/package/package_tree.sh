# Sourced by the package checks: what the bundle holds, relative to its prefix, and helpers.
bundle_files=(
  bin/trawlex
  share/applications/com.trawlex.app.desktop
  share/icons/hicolor/128x128/apps/com.trawlex.app.png
  share/icons/hicolor/256x256/apps/com.trawlex.app.png
  share/icons/hicolor/32x32/apps/com.trawlex.app.png
  share/icons/hicolor/scalable/apps/com.trawlex.app.svg
)

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# png_size <file>: "WIDTHxHEIGHT" from the PNG header, or "not a PNG".
png_size() {
  local head
  head="$(od -An -tx1 -N24 "$1" | tr -d ' \n')"
  if [ "${head:0:16}" != 89504e470d0a1a0a ]; then
    echo "not a PNG"
    return
  fi
  echo "$((16#${head:32:8}))x$((16#${head:40:8}))"
}

# check_tree <prefix>: exactly the bundle's files, each icon of the size its folder names.
check_tree() {
  local prefix="$1" found expected size
  found="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)"
  expected="$(printf '%s\n' "${bundle_files[@]}" | LC_ALL=C sort)"
  [ "$found" = "$expected" ] || fail "installed files differ: expected
$expected
found
$found"
  [ -x "$prefix/bin/trawlex" ] || fail "bin/trawlex is not executable"
  for size in 32x32 128x128 256x256; do
    local icon="$prefix/share/icons/hicolor/$size/apps/com.trawlex.app.png"
    [ -f "$icon" ] && [ "$(png_size "$icon")" = "$size" ] || fail "$icon is not a $size PNG"
  done
  head -c 5 "$prefix/share/icons/hicolor/scalable/apps/com.trawlex.app.svg" 2>/dev/null | grep -q '^<svg' ||
    fail "the scalable icon is not an SVG"
}

# check_desktop_entry <file>: the entry's keys, and desktop-file-validate finds no error or warning
# (a hint, such as two main categories, is allowed).
check_desktop_entry() {
  local entry="$1" line out
  for line in "Type=Application" "Name=Trawlex" "Exec=trawlex" "Icon=com.trawlex.app" \
              "Categories=Utility;Development;" "Terminal=false"; do
    grep -qxF "$line" "$entry" || fail "$entry has no line $line"
  done
  if ! command -v desktop-file-validate >/dev/null 2>&1; then
    fail "desktop-file-validate not found (package desktop-file-utils; scripts/setup installs it)"
    return
  fi
  if ! out="$(desktop-file-validate "$entry" 2>&1)"; then
    fail "desktop-file-validate: $out"
  elif printf '%s\n' "$out" | grep -qE ': (error|warning):'; then
    fail "desktop-file-validate: $out"
  fi
}
