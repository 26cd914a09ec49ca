#pragma once
// Reading a query's pages of rows back several at once: the text of each row is parsed again
// with its format, which costs far more than sending the row, so a long answer is read on a few
// of the pool's threads and sent in order.

#include "runtime/blocking_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace trawlex::ipc {

// Pages read at once: a few, leaving the other processors to the app.
inline std::size_t pages_side_by_side() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

// read_page(i) for i in [0, count), on the calling thread and the pool's; the results in the
// order of i. Blocking: call it on the pool. What a page's read throws is thrown here once
// every page has ended.
template <class Page, class ReadPage>
std::vector<Page> read_side_by_side(runtime::BlockingPool& pool, std::size_t count, const ReadPage& read_page) {
    // Slots, so that a page need not have an empty state of its own.
    std::vector<std::optional<Page>> slots(count);
    std::vector<std::exception_ptr> failures(count);
    if (count == 0) return {};
    auto read = [&](std::size_t i) {
        try {
            slots[i].emplace(read_page(i));
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    std::latch others(static_cast<std::ptrdiff_t>(count - 1));
    for (std::size_t i = 1; i < count; ++i) {
        pool.submit([&read, &others, i] {
            read(i);
            others.count_down();
        });
    }
    read(0);
    others.wait();
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    std::vector<Page> pages;
    pages.reserve(count);
    for (auto& slot : slots) pages.push_back(std::move(*slot));
    return pages;
}

}  // namespace trawlex::ipc
