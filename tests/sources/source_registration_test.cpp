/*
 * Exercises registering a source and removing it again, with a fresh AppState in each test.
 * Registration fills two places: the catalog inside the locked global index, which holds a
 * source's path and meta under its id, and the source_handles map, which owns the handle of its
 * running side. A typical test calls create, perhaps insert_handle, then stop_source with the id
 * as text, and reads both places back. A probe handle reports its stops and its destruction
 * through a record that outlives it. Whoever takes the index lock here lets go of it before
 * calling stop_source.
 */
#include "sources/source_registration.hpp"
#include "sources/source_handle.hpp"
#include "sources/source_registration_stop.hpp"

#include "app/app_state.hpp"
#include "base/uuid.hpp"
#include "types/index_entry.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trawlex::sources {
namespace {

// Counts its stops and notes its destruction; checks that the index lock is free when stopped.
class ProbeHandle final : public app::SourceHandle {
public:
    // Held by both the probe and the test, so the numbers can still be read after the handle has
    // been destroyed.
    struct Record {
        int stops = 0;
        bool dropped = false;
    };

    ProbeHandle(base::Uuid id, std::shared_ptr<Record> record) : id_(id), record_(std::move(record)) {}
    // The declared destructor suppresses the implicit move constructor, so moving a probe copies
    // record_. The moved-from temporary therefore still has a valid record and sets the flag when
    // it dies, which is why tests clear dropped after insert_handle.
    ~ProbeHandle() override { record_->dropped = true; }

    base::Uuid id() const override { return id_; }
    // Leaves dropped alone, so a test can tell a handle that was stopped from one that was merely
    // destroyed.
    void stop() override { ++record_->stops; }
    std::string_view source_type() const override { return "probe"; }
    std::string name() const override { return "probe"; }

private:
    base::Uuid id_;
    std::shared_ptr<Record> record_;
};

// This process's resident bytes, from /proc/self/statm.
long resident_bytes() {
    // The first field is the total size and the second the resident set, both in pages: 1000
    // resident pages of 4096 bytes give 4096000. When the file cannot be opened both stay 0.
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The sequence number doubles as the timestamp, so entries pushed in sequence order are in time
// order too: 0, 1, 2 get 0, 1 and 2 ms.
types::IndexEntry entry_of(const base::Uuid& id, std::uint64_t seq) {
    types::IndexEntry e;
    e.source_id = id;
    e.seq = seq;
    e.timestamp_ms = static_cast<std::int64_t>(seq);
    return e;
}

TEST(SourceRegistration, CreateRecordsPathAndMeta) {
    auto state = app::AppState::create();
    // The path names no existing file and is recorded all the same: create does not need the file
    // to be there.
    const auto file = SourceRegistration::create(state, std::string("/no/such/app.log"), "app.log", "file", "active");
    const auto pipe = SourceRegistration::create(state, std::nullopt, "web", "pipe", "waiting");
    EXPECT_NE(file, pipe);

    auto index = state.global_index->lock();
    const auto& catalog = index->catalog();
    ASSERT_TRUE(catalog.paths.contains(file));
    EXPECT_EQ(catalog.paths.at(file), "/no/such/app.log");
    // A source without a path gets no entry in paths at all, not an empty one; its meta is still
    // recorded.
    EXPECT_FALSE(catalog.paths.contains(pipe));
    ASSERT_TRUE(catalog.metas.contains(pipe));
    EXPECT_EQ(catalog.metas.at(pipe).name, "web");
    EXPECT_EQ(catalog.metas.at(pipe).source_type, "pipe");
    EXPECT_EQ(catalog.metas.at(pipe).status, "waiting");
}

TEST(SourceRegistration, InsertHandleAnswersTheIdText) {
    auto state = app::AppState::create();
    const auto id = SourceRegistration::create(state, std::nullopt, "stdin", "stdin", "active");
    // The receiver stays in scope to the end of the test, so the sender inside the handle keeps
    // its counterpart.
    auto [sender, receiver] = make_stop_signal();
    EXPECT_EQ(SourceRegistration::insert_handle(id, state, StdinSource(std::move(sender), id)), id.to_string());
    EXPECT_TRUE(state.source_handles->contains(id));
}

TEST(SourceRegistration, ReplacedHandleIsDroppedNotStopped) {
    auto state = app::AppState::create();
    // No create call was made for this id: the handle map takes it without a catalog record.
    const auto id = base::Uuid::random_v4();
    auto old_record = std::make_shared<ProbeHandle::Record>();
    auto new_record = std::make_shared<ProbeHandle::Record>();
    SourceRegistration::insert_handle(id, state, ProbeHandle(id, old_record));
    // The temporary moved into the map was destroyed: only the stored one counts from here.
    old_record->dropped = false;

    // The same id again replaces the stored handle; the map keeps one handle per id.
    SourceRegistration::insert_handle(id, state, ProbeHandle(id, new_record));
    new_record->dropped = false;
    EXPECT_TRUE(old_record->dropped);
    EXPECT_EQ(old_record->stops, 0);
    EXPECT_FALSE(new_record->dropped);
    EXPECT_EQ(state.source_handles->size(), 1u);
}

TEST(StopSource, StopsDropsAndRemovesTheSource) {
    auto state = app::AppState::create();
    const auto id = SourceRegistration::create(state, std::string("/var/log/a.log"), "a.log", "file", "active");
    const auto other = SourceRegistration::create(state, std::string("/var/log/b.log"), "b.log", "file", "active");
    {
        // The block ends the lock before stop_source runs. The two sources interleave, id at 0 and
        // 2 and other at 1, so the removal has to pick entries by source and cannot cut one
        // contiguous range.
        auto index = state.global_index->lock();
        index->push(entry_of(id, 0));
        index->push(entry_of(other, 1));
        index->push(entry_of(id, 2));
    }
    auto record = std::make_shared<ProbeHandle::Record>();
    SourceRegistration::insert_handle(id, state, ProbeHandle(id, record));
    record->dropped = false;

    auto count = stop_source(id.to_string(), state);
    ASSERT_TRUE(count.ok()) << count.error().message;
    // The answer is the number of entries left in the index, not the number removed: 3 pushed less
    // the 2 of id leaves 1.
    EXPECT_EQ(*count, 1u);
    EXPECT_EQ(record->stops, 1);
    EXPECT_TRUE(record->dropped);
    EXPECT_FALSE(state.source_handles->contains(id));

    auto index = state.global_index->lock();
    EXPECT_FALSE(index->catalog().paths.contains(id));
    EXPECT_FALSE(index->catalog().metas.contains(id));
    // Asking for the count of a removed source is allowed and answers 0.
    EXPECT_EQ(index->source_entry_count(id), 0u);
    EXPECT_TRUE(index->catalog().metas.contains(other));
    EXPECT_EQ(index->source_entry_count(other), 1u);
}

TEST(StopSource, RemovesARegisteredSourceWithoutHandleAndAnswersAgain) {
    auto state = app::AppState::create();
    const auto id = SourceRegistration::create(state, std::string("/no/such/app.log"), "app.log", "file", "active");
    // The second round meets an id that is already gone and must answer just like the first, so a
    // repeated stop is no error.
    for (int round = 0; round < 2; ++round) {
        auto count = stop_source(id.to_string(), state);
        ASSERT_TRUE(count.ok());
        EXPECT_EQ(*count, 0u);
    }
    auto index = state.global_index->lock();
    EXPECT_FALSE(index->catalog().metas.contains(id));
    EXPECT_FALSE(index->catalog().paths.contains(id));
}

TEST(StopSource, UnknownIdChangesNothing) {
    auto state = app::AppState::create();
    const auto kept = SourceRegistration::create(state, std::nullopt, "stdin", "stdin", "active");
    // The lock is a temporary that ends with this statement, so it is free again when stop_source
    // runs.
    state.global_index->lock()->push(entry_of(kept, 0));
    auto count = stop_source(base::Uuid::random_v4().to_string(), state);
    ASSERT_TRUE(count.ok());
    // A well-formed id that nobody registered is a success; the total of 1 is the untouched entry
    // of kept.
    EXPECT_EQ(*count, 1u);
    EXPECT_TRUE(state.global_index->lock()->catalog().metas.contains(kept));
}

// Freed heap between blocks still in use stays resident until glibc is asked to give it back, as
// a removed source's position lists do below the ones the other sources keep.
TEST(StopSource, FreedHeapGoesBackToTheSystemAfterTheAnswer) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers bring their own allocator, so the resident size would say nothing about
    // glibc's heap there.
    GTEST_SKIP() << "glibc's own allocator only";
#else
    auto state = app::AppState::create();
    const auto id = SourceRegistration::create(state, std::nullopt, "stdin", "stdin", "active");
    // Blocks below the mmap threshold, each pinned in place by a small one after it.
    constexpr std::size_t kBlocks = 1024, kBlockBytes = 64 * 1024;  // 64 MiB
    std::vector<std::unique_ptr<char[]>> blocks, pins;
    // Reserving up front keeps the vectors from reallocating in the loop, which would put their
    // own storage between the blocks.
    blocks.reserve(kBlocks);
    pins.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        // make_unique zeroes the array, which touches its pages and so makes them resident.
        blocks.push_back(std::make_unique<char[]>(kBlockBytes));
        pins.push_back(std::make_unique<char[]>(64));
    }
    // Only the large blocks are freed. The pins stay, so the heap is left with holes that cannot
    // be returned by shrinking its top.
    blocks.clear();
    const long before = resident_bytes();
    ASSERT_TRUE(stop_source(id.to_string(), state).ok());
    // The index's own thread gives it back once the removal has settled.
    const long given_back = before - static_cast<long>(kBlocks * kBlockBytes / 2);
    // 1024 blocks of 65536 bytes are 67108864 bytes, and half of that, 33554432, has to be
    // returned. Asking for half leaves room for other memory moving meanwhile. The deadline bounds
    // the wait, since stop_source answers before the memory goes back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (resident_bytes() >= given_back && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Measured once more, because the loop also ends when the deadline passes.
    EXPECT_LT(resident_bytes(), given_back);
#endif
}

TEST(StopSource, TextThatIsNoUuidAnswersTheParserMessage) {
    auto state = app::AppState::create();
    const auto kept = SourceRegistration::create(state, std::nullopt, "stdin", "stdin", "active");
    auto record = std::make_shared<ProbeHandle::Record>();
    // The registered handle is there to show that a text which fails to parse reaches no source.
    SourceRegistration::insert_handle(kept, state, ProbeHandle(kept, record));

    auto count = stop_source("hello", state);
    ASSERT_FALSE(count.ok());
    auto parsed = base::Uuid::parse("hello");
    ASSERT_FALSE(parsed.ok());
    // Compared with what the parser itself says, so the test holds even if that wording changes.
    EXPECT_EQ(count.error().message, parsed.error().message);
    EXPECT_EQ(record->stops, 0);
    EXPECT_TRUE(state.source_handles->contains(kept));
    EXPECT_TRUE(state.global_index->lock()->catalog().metas.contains(kept));
}

}  // namespace
}  // namespace trawlex::sources
