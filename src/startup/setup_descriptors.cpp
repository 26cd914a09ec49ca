/*
 * Raises the soft descriptor limit to the hard one, which needs no privilege, and reports a failed
 * system call as an error.
 */
#include "startup/setup_descriptors.hpp"

#include "base/os_error.hpp"

#include <sys/resource.h>

#include <cerrno>

namespace trawlex::startup {

base::Result<void> raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return base::make_error(base::os_error_text(errno));
    // Nothing to raise, so the second call is skipped.
    if (limit.rlim_cur == limit.rlim_max) return {};
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return base::make_error(base::os_error_text(errno));
    return {};
}

}  // namespace trawlex::startup
