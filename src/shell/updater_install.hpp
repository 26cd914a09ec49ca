#pragma once
// Replacing the executable with verified bytes, atomically.

#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>

namespace trawlex::shell {

// The running executable's real path (symbolic links resolved).
base::Result<std::filesystem::path> running_executable_path();

// Writes `bytes` to a new file beside `target`, flushes it to disk, makes it executable (0755)
// and renames it over `target`, so `target` is always either the old or the new program.
// On failure `target` is untouched and the new file is removed.
base::Result<void> replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace trawlex::shell
