#pragma once
// The process-wide, ordered list of formats: the user's definitions, then the compiled-in ones,
// then the plain-text fallback.

#include "formats/loaded_format.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trawlex::formats::registry {

struct FormatRegistry {
    std::vector<loader::FormatPtr> formats;  // detection order; the fallback last
    loader::FormatPtr fallback;

    // The format for a source, from its file name first, then from its first lines; the
    // fallback when nothing fits.
    loader::FormatPtr detect(std::span<const std::string_view> lines, std::optional<std::string_view> file_name) const;
};

// Fills the process-wide registry from the user's formats directory (which need not exist) and
// the compiled-in definitions, unless it has been filled already.
void init(const std::optional<std::filesystem::path>& formats_dir);

// The process-wide registry; a read before init fixes it to the compiled-in formats alone.
const FormatRegistry& get();

std::vector<loader::FormatPtr> load_bundled();
std::vector<loader::FormatPtr> load_user_formats(const std::filesystem::path& dir);
loader::FormatPtr fallback_plaintext();

// Orders a list into a registry: first of each name wins, the first plain-text kind is the fallback.
FormatRegistry assemble(const std::vector<loader::FormatPtr>& list);

}  // namespace trawlex::formats::registry
