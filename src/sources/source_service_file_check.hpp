#pragma once
// Whether a path may be opened as a file source, decided without a call that can block: a FIFO
// or a device would hold the file task in its open() or read() for good, so they are refused by
// their type before anything opens them.

#include "base/result.hpp"

#include <string>

namespace trawlex::sources::service {

// Fails with "File not found: {}" when the path can't be examined (links followed), "{}: " and
// the system's text for a directory or a file that can't be opened for reading, and
// "{} is not a regular file" for any other kind.
base::Result<void> check_file_source_path(const std::string& path);

}  // namespace trawlex::sources::service
