#pragma once
// A compiled-in format by name, for tests.

#include "formats/registry.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlex::testing {

inline formats::loader::FormatPtr builtin(std::string_view name) {
    for (const auto& f : formats::registry::get().formats) {
        if (f->name == name) return f;
    }
    throw std::logic_error("no compiled-in format named " + std::string(name));
}

}  // namespace trawlex::testing
