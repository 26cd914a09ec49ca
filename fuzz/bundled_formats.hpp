#pragma once
// The compiled-in formats of one kind, which the targets read their lines with.

#include "formats/loaded_format.hpp"
#include "formats/registry.hpp"
#include "fuzz_check.hpp"

#include <vector>

namespace trawlex::fuzz {

inline std::vector<formats::loader::FormatPtr> bundled_formats_of(formats::loader::FileType kind) {
    std::vector<formats::loader::FormatPtr> out;
    for (auto& format : formats::registry::load_bundled()) {
        if (format->file_type == kind) out.push_back(format);
    }
    if (out.empty()) broken("no compiled-in format of this kind");
    return out;
}

}  // namespace trawlex::fuzz
