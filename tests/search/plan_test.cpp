// Grouping a snapshot's entries by source: sources without a path left out, file order
// restored, formats looked up.

#include "search/plan.hpp"
#include "search_fixture.hpp"

#include <gtest/gtest.h>

namespace trawlex::search::engine {
namespace {

class PlanTest : public search_test::SearchTest {};

// A source holds positions into the plan's entries, and ChunkItems resolves them. The offsets
// therefore come out in the order in which the plan would have the source read.
std::vector<std::uint64_t> offsets_of(const Plan& plan, const SourcePlan& source) {
    std::vector<std::uint64_t> out;
    const ChunkItems items(plan.entries, source.positions);
    for (std::size_t i = 0; i < items.size(); ++i) out.push_back(items[i].start_offset);
    return out;
}

types::IndexEntry entry(const base::Uuid& source, std::uint64_t offset, std::uint64_t seq) {
    types::IndexEntry e;
    e.source_id = source;
    e.start_offset = offset;
    e.end_offset = offset + 1;
    e.seq = seq;
    // Differs from seq for every seq the tests use, so a signature mixed up with a seq, or taken
    // from another entry, is noticed.
    e.signature = seq * 3;
    return e;
}

TEST_F(PlanTest, GroupsBySourceAndLeavesOutSourcesWithoutPath) {
    const auto a = base::Uuid::random_v4(), b = base::Uuid::random_v4(), hidden = base::Uuid::random_v4();
    {
        // The inner block gives up the lock before shared->lock() is called again for the
        // snapshot.
        auto index = shared->lock();
        // Interleaved appends; b's file was re-read from its start (offset 0 again).
        const types::IndexEntry list[] = {entry(a, 0, 1), entry(b, 10, 2), entry(hidden, 0, 3), entry(a, 5, 4),
                                          entry(b, 20, 5), entry(b, 0, 6), entry(a, 9, 7)};
        // The entry of `hidden` is pushed like the others, but no path is registered for it below,
        // which is what has to keep it out of the plan.
        for (const auto& e : list) index->push(e);
        index->register_source_path(a, "/a.log");
        index->register_source_path(b, "/b.log");
        index->register_source_format(b, search_test::builtin("logfmt"));
    }
    // The ids are random, so the expected order of a before b cannot come from sorting them; a is
    // both pushed and registered first.
    const Plan plan = plan_by_source(shared->lock()->search_snapshot());
    ASSERT_EQ(plan.sources.size(), 2u);
    EXPECT_EQ(plan.sources[0].source_id, a);
    EXPECT_EQ(plan.sources[0].path, "/a.log");
    // A source without a registered format stays in the plan with a null format; only a missing
    // path leaves it out.
    EXPECT_EQ(plan.sources[0].format, nullptr);
    EXPECT_EQ(offsets_of(plan, plan.sources[0]), (std::vector<std::uint64_t>{0, 5, 9}));
    EXPECT_EQ(plan.sources[1].source_id, b);
    ASSERT_NE(plan.sources[1].format, nullptr);
    EXPECT_EQ(plan.sources[1].format->name, "logfmt");
    // Pushed as 10, 20, 0 and expected by offset, so the re-read start of the file comes first.
    EXPECT_EQ(offsets_of(plan, plan.sources[1]), (std::vector<std::uint64_t>{0, 10, 20}));
    // Items carry their entry's seq and signature.
    const ChunkItems items(plan.entries, plan.sources[1].positions);
    // The item at offset 0 is the entry b got last, with seq 6 and so signature 6 * 3 = 18.
    // Sorting has to move these along with the offset.
    EXPECT_EQ(items[0].seq, 6u);
    EXPECT_EQ(items[0].signature, 18u);
}

TEST_F(PlanTest, EmptySnapshotGivesNoSources) {
    EXPECT_TRUE(plan_by_source(shared->lock()->search_snapshot()).sources.empty());
}

}  // namespace
}  // namespace trawlex::search::engine
