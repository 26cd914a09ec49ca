#include "sources/streamed/streamed_interrupt.hpp"

#include "base/os_error.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace trawlex::sources {

base::Result<std::shared_ptr<InputInterrupt>> InputInterrupt::create() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return base::make_error(base::os_error_text(errno));
    return std::make_shared<InputInterrupt>(base::UniqueFd(fd));
}

void InputInterrupt::raise() {
    if (raised_.exchange(true, std::memory_order_acq_rel)) return;
    const std::uint64_t one = 1;
    // The counter only saturates after 2^64-2 raises; a failure leaves poll() to the flag check.
    [[maybe_unused]] const auto written = ::write(event_.get(), &one, sizeof one);
}

base::Result<bool> wait_readable(int fd, const InputInterrupt& interrupt) {
    for (;;) {
        if (interrupt.raised()) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {interrupt.fd(), POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::make_error(base::os_error_text(errno));
        }
        if (fds[1].revents != 0 || interrupt.raised()) return false;
        // Hang-up and errors count as readable: the read that follows reports them.
        if (fds[0].revents != 0) return true;
    }
}

}  // namespace trawlex::sources
