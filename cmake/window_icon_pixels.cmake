# Build step (cmake -P): writes the window icon's RGBA rows as the C++ definition of
# trawlex::shell::window_icon_rgba(). -DINPUT=<32x32.rgba> -DOUTPUT=<file.cpp>
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
if(NOT digits EQUAL 8192)
  message(FATAL_ERROR "${INPUT}: expected 4096 bytes (32x32 RGBA), found ${digits}/2")
endif()
# One row of the picture (128 bytes, 256 digits) per line.
set(bytes "")
foreach(row RANGE 31)
  math(EXPR start "${row} * 256")
  string(SUBSTRING "${hex}" ${start} 256 digits)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," digits "${digits}")
  string(APPEND bytes "    ${digits}\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT}. Do not edit.\n"
  "#include \"shell/gtk_window_icon.hpp\"\n\n"
  "namespace trawlex::shell {\nnamespace {\n\n"
  "constexpr unsigned char kPixels[] = {\n${bytes}};\n\n"
  "static_assert(sizeof kPixels == kWindowIconSize * kWindowIconSize * 4);\n\n"
  "}  // namespace\n\n"
  "std::span<const unsigned char> window_icon_rgba() { return kPixels; }\n\n"
  "}  // namespace trawlex::shell\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
