#pragma once
// The process's limit on open descriptors, raised before anything is opened.

#include "base/result.hpp"

namespace trawlex::startup {

// Sets the soft limit on open descriptors to the hard limit. Every command-line connection,
// source socket and watched file holds one, and the usual soft limit of 1024 is reached by a
// thousand idle clients. Fails with the system's text.
base::Result<void> raise_descriptor_limit();

}  // namespace trawlex::startup
