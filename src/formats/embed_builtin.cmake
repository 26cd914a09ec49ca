# Writes OUTPUT, a C++ source holding each NAMES entry's builtin/<name>.json as a raw literal.
string(REPLACE "," ";" NAMES "${NAMES}")
set(body "")
foreach(name IN LISTS NAMES)
  file(READ "${SOURCE_DIR}/builtin/${name}.json" text)
  string(FIND "${text}" ")trawlex_json\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name}.json contains the raw-literal delimiter")
  endif()
  string(APPEND body "    {\"${name}\", R\"trawlex_json(${text})trawlex_json\"},\n")
endforeach()
list(LENGTH NAMES count)
file(WRITE "${OUTPUT}.tmp" "// Generated from src/formats/builtin/*.json; do not edit.
#include \"formats/builtin.hpp\"

#include <array>

namespace trawlex::formats::builtin {

namespace {
constexpr std::array<BuiltinText, ${count}> kTexts = {{
${body}}};
}  // namespace

std::span<const BuiltinText> builtin_texts() { return kTexts; }

}  // namespace trawlex::formats::builtin
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
