#pragma once
// The rule for pipe source names, which become socket file names.

#include "base/result.hpp"

#include <string_view>

namespace trawlex::sources {

// Non-empty, at most 32 bytes of UTF-8, and only letters, digits, "-" and "_".
base::Result<void> validate_pipe_name(std::string_view name);

}  // namespace trawlex::sources
