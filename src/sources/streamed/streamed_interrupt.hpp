#pragma once
// Wakes a reader blocked in poll(): raised when its task ends, so no pool thread stays parked on
// an input nobody reads any more (standard input, an idle socket, a command's pipe).

#include "base/result.hpp"
#include "base/unique_fd.hpp"

#include <atomic>
#include <memory>

namespace trawlex::sources {

class InputInterrupt {
public:
    static base::Result<std::shared_ptr<InputInterrupt>> create();

    // Idempotent; callable from any thread.
    void raise();
    bool raised() const { return raised_.load(std::memory_order_acquire); }
    // Readable once raised; poll it beside the input.
    int fd() const { return event_.get(); }

    explicit InputInterrupt(base::UniqueFd event) : event_(std::move(event)) {}

private:
    base::UniqueFd event_;
    std::atomic<bool> raised_{false};
};

// Waits until `fd` is readable (true) or the interrupt is raised (false); errors as the OS gives.
base::Result<bool> wait_readable(int fd, const InputInterrupt& interrupt);

}  // namespace trawlex::sources
