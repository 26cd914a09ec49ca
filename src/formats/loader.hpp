#pragma once
// Turns the text of one definition file into compiled formats.

#include "base/result.hpp"
#include "formats/loaded_format.hpp"
#include "formats/schema.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlex::formats::loader {

// The formats of one definition file, in file order. Fails only when the text is not a JSON
// object; invalid definitions inside it are logged and left out.
base::Result<std::vector<FormatPtr>> parse_format_file(std::string_view text);

base::Result<FormatPtr> build_loaded_format(const std::string& name, const schema::FormatDef& def);

// A non-empty list, else the single name, else the defaults.
std::vector<std::string> resolve_fields(const std::optional<std::vector<std::string>>& list,
                                        const std::optional<std::string>& single,
                                        const std::vector<std::string>& defaults);

types::LogLevel parse_level_name(std::string_view name);

// Fills the pattern's group numbers from the format's resolved field lists.
void assign_groups(CompiledPattern& pattern, const LoadedFormat& format);

}  // namespace trawlex::formats::loader
