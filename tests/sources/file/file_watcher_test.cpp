/*
 * Changes real files in a temporary directory and checks what the watcher hands to its callback. A
 * collector stores the batches under a mutex and wakes the test, which waits for a number of event
 * kinds or batches instead of sleeping. The parameterised cases cover what can happen to the
 * watched name; the tests after them cover steady writing, a vanished directory, stopping, and
 * refused paths. The collector has to outlive the watcher, because the callback keeps a pointer to
 * it.
 */
#include "sources/file/file_watcher.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace trawlex::sources {

// Stands outside the unnamed namespace, in the namespace of FileEventKind, so that
// argument-dependent lookup finds it and a failed comparison prints names instead of numbers.
void PrintTo(FileEventKind kind, std::ostream* out) { *out << file_event_kind_name(kind); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kinds = std::vector<FileEventKind>;

// An upper limit for a slow machine, not a delay: a wait ends as soon as its condition holds.
constexpr auto kGenerous = 5s;

// What the watcher delivered, for tests to wait on.
class Delivered {
public:
    // The returned function captures this. Tests declare the collector before the watcher, so that
    // the watcher is destroyed first and cannot call into a dead object.
    FileWatchCallback callback() {
        return [this](FileWatchResult result) {
            std::lock_guard lock(mutex_);
            if (result) {
                batches_.push_back(std::move(result).value());
            } else {
                errors_.push_back(result.error().message);
            }
            // Errors wake the waiters as well, but the waits count only kinds or batches, so an
            // error alone does not end one early.
            changed_.notify_all();
        };
    }

    // Every event kind in order, repeats across batches collapsed.
    Kinds kinds() const {
        std::lock_guard lock(mutex_);
        return kinds_locked();
    }

    // Returns once at least count kinds are there, or false at the limit. Callers compare the
    // whole list afterwards, which also shows kinds beyond the expected ones that have arrived by
    // then. The predicate runs with the mutex held and so uses kinds_locked; calling kinds would
    // lock the same mutex twice.
    bool wait_for_kinds(std::size_t count, std::chrono::milliseconds limit = kGenerous) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return kinds_locked().size() >= count; });
    }

    // Counts batches without collapsing repeats, so a run of Modified batches still makes progress
    // here while the number of kinds stays at one.
    bool wait_for_batches(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return batches_.size() >= count; });
    }

    std::vector<std::vector<FileEvent>> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

    std::vector<std::string> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    // The caller must hold the mutex. Collapsing makes the result independent of where the batches
    // were cut: {Modified}, {Modified, Removed} and {Modified, Removed} in one batch both give
    // Modified, Removed. A kind that returns after another one is kept.
    Kinds kinds_locked() const {
        Kinds kinds;
        for (const auto& batch : batches_) {
            for (const auto& event : batch) {
                if (kinds.empty() || kinds.back() != event.kind) kinds.push_back(event.kind);
            }
        }
        return kinds;
    }

    // Mutable so that the const readers can lock it; it guards both vectors below.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<FileEvent>> batches_;
    std::vector<std::string> errors_;
};

void append(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
}

// Creates an empty file without the write event that writing content would add.
void create_empty(const fs::path& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// Returns null after recording a failure, because the fatal assertions of the test library cannot
// be used in a function that returns a value. Callers must check the result before they go on. The
// file itself need not exist yet, but its directory must.
std::unique_ptr<FileWatcher> start_watching(const fs::path& path, Delivered& delivered) {
    auto watcher = FileWatcher::create(50ms, delivered.callback());
    if (!watcher) {
        ADD_FAILURE() << watcher.error().message;
        return nullptr;
    }
    if (auto watched = (*watcher)->watch(path); !watched) {
        ADD_FAILURE() << watched.error().message;
        return nullptr;
    }
    return std::move(watcher).value();
}

struct ChangeCase {
    const char* name;
    bool file_exists_at_start;
    // Gets the directory as well as the watched path, so that a case can use neighbouring files.
    std::function<void(const testing::TempDir&, const fs::path&)> change;
    Kinds expected;
    // Then appends to the file under the name and expects that write reported too: a watch
    // that did not follow the new file would miss it.
    bool write_after = false;
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// Empty, since each case builds its own directory, collector and watcher in the test body.
class FileWatcherChange : public ::testing::TestWithParam<ChangeCase> {};

using K = FileEventKind;

TEST_P(FileWatcherChange, ReportsWhatHappenedToTheName) {
    const auto& param = GetParam();
    testing::TempDir dir;
    const auto path = dir / "app.log";
    // Written before the watch starts, so this write is not among the events expected.
    if (param.file_exists_at_start) append(path, "first\n");

    Delivered delivered;
    auto watcher = start_watching(path, delivered);
    ASSERT_TRUE(watcher);
    param.change(dir, path);

    ASSERT_TRUE(delivered.wait_for_kinds(param.expected.size())) << "no events before the deadline";
    EXPECT_EQ(delivered.kinds(), param.expected);
    if (param.write_after) {
        append(path, "after\n");
        // The cases that write afterwards end in Created, so the Modified from this write adds a
        // new kind instead of collapsing into the last one. For a rotation the full list is
        // Removed, Created, Modified.
        auto expected = param.expected;
        expected.push_back(K::Modified);
        ASSERT_TRUE(delivered.wait_for_kinds(expected.size())) << "no event for the write to the new file";
        EXPECT_EQ(delivered.kinds(), expected);
    }
    for (const auto& batch : delivered.batches()) {
        // Comparing kinds alone would not notice an event reported under a neighbour's name, such
        // as app.log.1 or next.log.
        for (const auto& event : batch) EXPECT_EQ(event.path, path);
    }
    EXPECT_TRUE(delivered.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileWatcherChange,
    ::testing::Values(
        ChangeCase{"Append", true, [](auto&, const fs::path& p) { append(p, "second\n"); }, {K::Modified}},
        ChangeCase{"Truncate", true, [](auto&, const fs::path& p) { fs::resize_file(p, 0); }, {K::Modified}},
        ChangeCase{"Remove", true, [](auto&, const fs::path& p) { fs::remove(p); }, {K::Removed}},
        ChangeCase{"RenameAway", true,
                   [](auto& d, const fs::path& p) { fs::rename(p, d / "app.log.1"); }, {K::Removed}},
        // Rotation: the writer goes on writing to the old file, which no longer concerns the name.
        ChangeCase{"RenameAwayWriteOldRecreate", true,
                   [](auto& d, const fs::path& p) {
                       fs::rename(p, d / "app.log.1");
                       // This write must not show up: a Modified between Removed and Created would
                       // make the list three kinds long and fail the comparison.
                       append(d / "app.log.1", "late\n");
                       create_empty(p);
                   },
                   {K::Removed, K::Created}, true},
        ChangeCase{"RemoveAndRecreate", true,
                   [](auto&, const fs::path& p) {
                       fs::remove(p);
                       create_empty(p);
                   },
                   {K::Removed, K::Created}, true},
        ChangeCase{"RenameOverIt", true,
                   [](auto& d, const fs::path& p) {
                       // The new file is filled under another name first, so neither its creation
                       // nor its write counts. The rename then puts it in place in one step, which
                       // is expected as Created with no Removed before it.
                       append(d / "next.log", "next\n");
                       fs::rename(d / "next.log", p);
                   },
                   {K::Created}, true},
        ChangeCase{"CreatedAfterWatchStarted", false,
                   [](auto&, const fs::path& p) { create_empty(p); }, {K::Created}, true},
        ChangeCase{"OtherFileInTheDirectory", true,
                   [](auto& d, const fs::path& p) {
                       append(d / "other.log", "other\n");
                       fs::remove(d / "other.log");
                       // The event for the watched file comes last, so once it has arrived,
                       // earlier events for the neighbour would have had their chance to appear.
                       append(p, "mine\n");
                   },
                   {K::Modified}}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer that never pauses must not starve the events: batches arrive while it writes.
TEST(FileWatcher, DeliversWhileWritesContinue) {
    testing::TempDir dir;
    const auto path = dir / "app.log";
    // Appending nothing still creates the file, so it exists before the watch starts.
    append(path, "");
    Delivered delivered;
    auto watcher = start_watching(path, delivered);
    ASSERT_TRUE(watcher);

    const auto give_up = std::chrono::steady_clock::now() + 10s;
    bool delivered_during_writes = false;
    while (std::chrono::steady_clock::now() < give_up) {
        append(path, "line\n");
        // The short wait also paces the writer to about one append a millisecond, far closer
        // together than the 50 ms timeout. Three batches are asked for so that a single early
        // delivery does not pass.
        if (delivered.wait_for_batches(3, 1ms)) {
            delivered_during_writes = true;
            break;
        }
    }
    EXPECT_TRUE(delivered_during_writes) << "no three batches while appending every millisecond";
}

TEST(FileWatcher, DirectoryThatDisappears) {
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "directory renamed" : "directory removed");
        testing::TempDir dir;
        // The logs live in a subdirectory, so that the watched directory can vanish while the
        // temporary one around it stays.
        const auto logs = dir / "logs";
        fs::create_directory(logs);
        const auto path = logs / "app.log";
        append(path, "first\n");
        Delivered delivered;
        auto watcher = start_watching(path, delivered);
        ASSERT_TRUE(watcher);

        if (renamed) {
            fs::rename(logs, dir / "old-logs");
        } else {
            fs::remove_all(logs);
        }
        ASSERT_TRUE(delivered.wait_for_kinds(1));
        // Losing the directory is reported as the removal of the file, whether it was deleted or
        // only moved with the file still inside.
        EXPECT_EQ(delivered.kinds(), Kinds{K::Removed});

        // Stops at once with nothing left to watch.
        auto stopped = std::async(std::launch::async, [&] { watcher.reset(); });
        EXPECT_EQ(stopped.wait_for(kGenerous), std::future_status::ready);
    }
}

TEST(FileWatcher, StopWhileIdleReturnsPromptly) {
    testing::TempDir dir;
    const auto path = dir / "app.log";
    append(path, "first\n");
    Delivered delivered;
    auto watcher = start_watching(path, delivered);
    ASSERT_TRUE(watcher);

    // Destroying the watcher is what stops it. It runs on another thread so that the test can put
    // a limit on the time this takes.
    auto stopped = std::async(std::launch::async, [&] { watcher.reset(); });
    EXPECT_EQ(stopped.wait_for(kGenerous), std::future_status::ready);
}

TEST(FileWatcher, StopWithEventsPendingDropsThem) {
    testing::TempDir dir;
    const auto path = dir / "app.log";
    append(path, "first\n");
    Delivered delivered;
    {
        FileWatchCallback forward = delivered.callback();
        // A timeout far beyond the test, so the write is still pending at the stop.
        auto watcher = FileWatcher::create(1h, forward);
        ASSERT_TRUE(watcher);
        ASSERT_TRUE((*watcher)->watch(path));
        append(path, "second\n");
        auto stopped = std::async(std::launch::async, [&] { watcher.value().reset(); });
        EXPECT_EQ(stopped.wait_for(kGenerous), std::future_status::ready);
    }
    // Checked after the watcher is gone, when no late delivery can follow. A stop that flushed its
    // pending events would leave the write here.
    EXPECT_TRUE(delivered.batches().empty());
}

TEST(FileWatcher, RefusesPathsItCannotWatch) {
    testing::TempDir dir;
    append(dir / "plain", "not a directory\n");
    struct Case {
        fs::path path;
        std::string expected_text;
    };
    // The first two paths have a proper file name but a parent that is absent or is no directory,
    // so the system's error is passed on. The last two fail on the name: a trailing slash leaves
    // it empty, and ".." names a directory.
    const Case cases[] = {
        {dir / "missing" / "app.log", "cannot watch directory " + (dir / "missing").string() +
                                          ": No such file or directory (os error 2)"},
        {dir / "plain" / "app.log", "cannot watch directory " + (dir / "plain").string() +
                                        ": Not a directory (os error 20)"},
        {dir.path() / "logs" / "", (dir.path() / "logs" / "").string() + " does not name a file"},
        {dir / "..", (dir / "..").string() + " does not name a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Delivered delivered;
        auto watcher = FileWatcher::create(50ms, delivered.callback());
        // Creation succeeds for each path; the refusal comes from watch.
        ASSERT_TRUE(watcher);
        auto watched = (*watcher)->watch(c.path);
        ASSERT_FALSE(watched);
        EXPECT_EQ(watched.error().message, c.expected_text);
    }
}

TEST(FileWatcher, WatchesOnePathOnly) {
    testing::TempDir dir;
    Delivered delivered;
    // The file a.log is never created: a missing file in an existing directory can be watched, and
    // it already takes the watcher's one place.
    auto watcher = start_watching(dir / "a.log", delivered);
    ASSERT_TRUE(watcher);
    auto again = watcher->watch(dir / "b.log");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "already watching " + (dir / "a.log").string());
}

}  // namespace
}  // namespace trawlex::sources
