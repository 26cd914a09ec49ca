#include "sources/pipe/pipe_name.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace trawlex::sources {

base::Result<void> validate_pipe_name(std::string_view name) {
    constexpr std::size_t kMaxBytes = 32;
    if (name.empty()) return base::make_error("name cannot be empty");
    if (name.size() > kMaxBytes) return base::make_error("name must be 32 characters or fewer");
    for (std::size_t i = 0; i < name.size();) {
        // Invalid bytes decode to U+FFFD, which is neither a letter nor a digit.
        const char32_t cp = base::next_code_point(name, i);
        if (cp != U'-' && cp != U'_' && !base::is_alphanumeric(cp)) {
            return base::make_error("name may only contain letters, numbers, hyphens, and underscores");
        }
    }
    return {};
}

}  // namespace trawlex::sources
