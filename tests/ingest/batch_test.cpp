#include "ingest/batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace trawlex::ingest {
namespace {

// Appenders on several threads, each preparing its batches and the index's next segments
// without the lock: nothing is lost, every source keeps its own order, the view is in time order.
TEST(BatchAppender, ConcurrentAppendersKeepEverythingInOrder) {
    storage::SharedIndex index;
    constexpr int kThreads = 4;
    constexpr std::uint64_t kPerThread = 150'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            base::Uuid source;
            source.bytes[0] = static_cast<std::uint8_t>(t + 1);
            std::uint64_t made = 0;
            for (std::size_t size = 1; made < kPerThread; size = size * 3 % 40'000 + 1) {
                std::vector<types::IndexEntry> batch;
                for (std::size_t k = 0; k < size && made < kPerThread; ++k, ++made) {
                    types::IndexEntry e;
                    e.source_id = source;
                    e.seq = made * kThreads + static_cast<std::uint64_t>(t);
                    // Clocks that step back now and then.
                    e.timestamp_ms = static_cast<std::int64_t>(made % 50'000) + t * 7;
                    e.start_offset = made;
                    e.end_offset = made + 1;
                    batch.push_back(e);
                }
                if (size % 2 == 0) {
                    (void)BatchAppender::append_entries(std::move(batch), index);
                } else {
                    const storage::PreparedBatch prepared = BatchAppender::prepare(std::move(batch));
                    (void)BatchAppender::append_prepared(prepared, index);
                }
            }
        });
    for (auto& t : threads) t.join();

    auto locked = index.lock();
    ASSERT_EQ(locked->total_count(), kThreads * kPerThread);
    const auto all = locked->get_window_entries(0, kThreads * kPerThread);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.timestamp_ms != b.timestamp_ms ? a.timestamp_ms < b.timestamp_ms : a.seq < b.seq;
    }));
    std::vector<std::uint64_t> next(kThreads, 0);
    for (std::size_t p = 0; p < locked->index().size(); ++p) {
        const auto e = locked->index().at(p);
        const std::size_t t = e.source_id.bytes[0] - 1u;
        ASSERT_EQ(e.start_offset, next[t]) << p;
        ++next[t];
    }
}

}  // namespace
}  // namespace trawlex::ingest
