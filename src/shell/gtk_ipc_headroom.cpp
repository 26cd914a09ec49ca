#include "shell/gtk_ipc_headroom.hpp"

#include "base/os_error.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace trawlex::shell {

namespace {

// A segment and its copy while it is handed to the web process.
constexpr int kSegmentDescriptors = 2;

}  // namespace

base::Result<void> page_message_fits(std::size_t bytes) {
    if (bytes <= kInlinePageMessageBytes) return {};
    int taken[kSegmentDescriptors];
    int count = 0;
    int error = 0;
    for (; count < kSegmentDescriptors; ++count) {
        taken[count] = ::memfd_create("trawlex-headroom", MFD_CLOEXEC);
        if (taken[count] < 0) {
            error = errno;
            break;
        }
    }
    for (int i = 0; i < count; ++i) ::close(taken[i]);
    if (error != 0) return base::make_error(base::os_error_text(error));
    return {};
}

}  // namespace trawlex::shell
