#pragma once
// How often the window reloads its page after the web process died: a page whose process keeps
// dying would otherwise reload for ever. Free of GTK, so the rule is tested without a display.

#include <chrono>
#include <cstddef>
#include <deque>

namespace trawlex::shell {

class PageRestarts {
public:
    using Clock = std::chrono::steady_clock;

    // At the `limit`th death within `span` the page is given up.
    explicit PageRestarts(std::size_t limit = 3, Clock::duration span = std::chrono::minutes(1));

    // Records a death at `now`; true when the page may be loaded again.
    bool may_reload(Clock::time_point now);

private:
    std::size_t limit_;
    Clock::duration span_;
    std::deque<Clock::time_point> deaths_;
};

}  // namespace trawlex::shell
