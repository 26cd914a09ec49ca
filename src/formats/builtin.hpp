#pragma once
#include <span>
#include <string_view>

namespace trawlex::formats::builtin {

// One compiled-in definition file: its format's name and its JSON text.
struct BuiltinText {
    std::string_view name;
    std::string_view json;
};

// The thirteen compiled-in definitions in load (and detection) order.
std::span<const BuiltinText> builtin_texts();

}  // namespace trawlex::formats::builtin
