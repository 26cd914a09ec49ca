#pragma once
#include <string>

namespace trawlex::base {

// The system's text for an errno value, with its number: "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace trawlex::base
