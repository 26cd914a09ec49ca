#include "base/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace trawlex::base {

std::string os_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace trawlex::base
