#pragma once
// Hands work to the GTK main loop, in the order posted.

#include <chrono>
#include <functional>

namespace trawlex::shell {

// Callable on any thread. Always queued (never run inline, even on the main thread), so tasks
// keep their order.
void post_to_main_thread(std::function<void()> task);

// Callable on any thread: runs `task` on the main loop once `delay` has passed.
void post_to_main_thread_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace trawlex::shell
