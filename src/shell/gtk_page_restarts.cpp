/*
 * Keeps the times of recent deaths in a sliding window and refuses a reload while the window is
 * full.
 */
#include "shell/gtk_page_restarts.hpp"

namespace trawlex::shell {

PageRestarts::PageRestarts(std::size_t limit, Clock::duration span) : limit_(limit), span_(span) {}

// `now` must not go backwards between calls, as expiry looks only at the front. With limit 3 and
// one minute, deaths at 0, 10 and 20 seconds give true, true, false. At 75 seconds the first two
// have expired, two remain, and the answer is true again.
bool PageRestarts::may_reload(Clock::time_point now) {
    while (!deaths_.empty() && now - deaths_.front() >= span_) deaths_.pop_front();
    deaths_.push_back(now);
    return deaths_.size() < limit_;
}

}  // namespace trawlex::shell
