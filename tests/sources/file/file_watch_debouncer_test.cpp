/*
 * Feeds hand-made time points to the debouncer, so its timing is checked without sleeping or
 * touching a file. Events go in through add, the first one fixes the batch's deadline, and
 * take_due hands the batch over once that moment is reached, leaving no deadline behind.
 */
#include "sources/file/file_watch_debouncer.hpp"

#include <gtest/gtest.h>

namespace trawlex::sources {
namespace {

using namespace std::chrono_literals;
using Clock = FileWatchDebouncer::Clock;

FileEvent modified() { return FileEvent{FileEventKind::Modified, "/logs/app.log"}; }

TEST(FileWatchDebouncer, BatchIsDueATimeoutAfterItsFirstEvent) {
    FileWatchDebouncer debouncer(50ms);
    const auto t0 = Clock::time_point{} + 1s;
    EXPECT_FALSE(debouncer.deadline());
    EXPECT_FALSE(debouncer.take_due(t0));

    debouncer.add(modified(), t0);
    debouncer.add(modified(), t0 + 30ms);
    EXPECT_EQ(debouncer.deadline(), t0 + 50ms);
    EXPECT_FALSE(debouncer.take_due(t0 + 49ms));

    auto batch = debouncer.take_due(t0 + 50ms);
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, std::vector<FileEvent>{modified()});
    EXPECT_FALSE(debouncer.deadline());
}

TEST(FileWatchDebouncer, FoldsOnlyRepeatsOfTheLastEvent) {
    FileWatchDebouncer debouncer(50ms);
    const auto t0 = Clock::time_point{} + 1s;
    const FileEvent removed{FileEventKind::Removed, "/logs/app.log"};
    const FileEvent created{FileEventKind::Created, "/logs/app.log"};
    // Six events become four: the first two and the last two Modified each fold into one, but the
    // Modified after Created stays, since folding across the removal would hide the replacement.
    for (const auto& event : {modified(), modified(), removed, created, modified(), modified()}) {
        debouncer.add(event, t0);
    }
    auto batch = debouncer.take_due(t0 + 50ms);
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch, (std::vector<FileEvent>{modified(), removed, created, modified()}));
}

// A writer that never pauses still gets a batch every timeout, not one after it stops.
TEST(FileWatchDebouncer, SteadyEventsAreDeliveredWhileTheyContinue) {
    FileWatchDebouncer debouncer(50ms);
    const auto t0 = Clock::time_point{} + 1s;
    std::vector<Clock::time_point> delivered;
    for (auto now = t0; now < t0 + 500ms; now += 5ms) {
        debouncer.add(modified(), now);
        if (debouncer.take_due(now)) delivered.push_back(now);
    }
    // A batch opened at t0 leaves at 50 ms; the next event, at 55 ms, opens one due at 105 ms.
    // Deliveries so fall at 50, 105, 160 and on to 490 ms, which makes nine.
    ASSERT_EQ(delivered.size(), 9u);
    EXPECT_EQ(delivered.front(), t0 + 50ms);
    for (std::size_t i = 1; i < delivered.size(); ++i) EXPECT_LE(delivered[i] - delivered[i - 1], 55ms);
}

}  // namespace
}  // namespace trawlex::sources
