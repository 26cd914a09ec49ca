// Searches started and cancelled back to back while tabs are made, switched and closed and the
// page drops search channels: what the page does when the user moves between tabs mid-search.
// Run under a sanitizer this is where a task outliving what it uses shows.

#include "commands/query_entry_commands.hpp"
#include "commands/query_view_commands.hpp"
#include "commands/search_commands.hpp"

#include "source_context_fixture.hpp"
#include "types/signature.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace trawlex::commands::search {
namespace {

namespace query = ::trawlex::commands::query;

const std::string kNeedle = R"({"type":"text","value":"needle"})";
const std::string kRegex = R"({"type":"regex","pattern":"line [0-9]+7 ","flags":""})";
const std::string kBadRegex = R"({"type":"regex","pattern":"(","flags":""})";
const std::string kUnreadable = "level=error b";

// Every entry its own line, with its text on disk, so a search really reads the file.
void index_lines(testing::ContextFixture& f, std::size_t count) {
    const base::Uuid id = base::Uuid::random_v4();
    std::string content;
    std::vector<types::IndexEntry> batch;
    batch.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string line = "line " + std::to_string(i) + (i % 3 == 0 ? " needle" : " hay");
        types::IndexEntry e;
        e.source_id = id;
        e.start_offset = content.size();
        e.end_offset = content.size() + line.size() + 1;
        e.seq = f.state.seq_counter->fetch_add(1);
        e.timestamp_ms = static_cast<std::int64_t>(i);
        e.signature = types::signature(line);
        e.level = i % 5 == 0 ? types::LogLevel::Error : types::LogLevel::Info;
        content += line;
        content += '\n';
        batch.push_back(e);
    }
    const auto path = f.write_file("big.log", content);
    auto index = f.state.global_index->lock();
    index->push_batch(batch);
    index->register_source_path(id, path.string());
}

bool ready_in_time(const auto& future) {
    return future.wait_until(testing::deadline()) == std::future_status::ready;
}

// What one search's channel must show, whatever else ran meanwhile: batches only, then exactly
// one complete, cancelled or error (a query that cannot run); nothing at all once the page had
// dropped the channel first.
void expect_well_formed(const std::vector<std::string>& messages, const std::string& what) {
    if (messages.empty()) return;  // dropped before its first message
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].rfind(R"({"type":"batch")", 0), 0u) << what << ": " << messages[i];
    }
    const std::string& last = messages.back();
    const bool ends = last.rfind(R"({"type":"complete")", 0) == 0 || last == R"({"type":"cancelled"})" ||
                      last.rfind(R"({"type":"error")", 0) == 0 ||
                      last.rfind(R"({"type":"batch")", 0) == 0;  // a batch: the channel was dropped next
    EXPECT_TRUE(ends) << what << ": " << last;
}

TEST(SearchWhileTabsChange, EverySearchEndsAndNothingOutlivesItsTab) {
    // As many io threads as a desktop has, so commands of one round really run at once.
    testing::ContextFixture f({}, 6);
    index_lines(f, 120'000);
    const std::vector<std::string> queries = {kNeedle, kRegex, kBadRegex, kUnreadable};

    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        const std::string tab = "tab-" + std::to_string(round % 3);
        const std::string& first_query = queries[static_cast<std::size_t>(round) % queries.size()];

        auto kept = testing::recording_channel();
        auto dropped = testing::recording_channel();
        // The page awaits cancel_search before every search; the searches themselves overlap.
        ASSERT_TRUE(ready_in_time(f.start(cancel_search(f.ctx))));
        auto search_a = f.start(search_entries(first_query, dropped, f.ctx));
        auto make = f.start(query::create_tab_view(tab, f.ctx));
        auto cancel = f.start(cancel_search(f.ctx));
        auto search_b = f.start(search_entries(kNeedle, kept, f.ctx));
        auto to_tab = f.start(query::switch_tab(tab, f.ctx));
        dropped->close("the page's channel is closed");
        auto count = f.start(query::get_total_count(f.ctx));
        auto rows = f.start(query::get_entries_by_seqs({1, 2, 3, 1'000'000}, f.ctx));
        auto destroy = f.start(query::destroy_tab_view(tab, f.ctx));
        auto back = f.start(query::switch_tab("default", f.ctx));
        auto cancel_again = f.start(cancel_search(f.ctx));

        ASSERT_TRUE(ready_in_time(search_a)) << "round " << round;
        ASSERT_TRUE(ready_in_time(search_b)) << "round " << round;
        for (auto* done : {&make, &cancel, &destroy, &cancel_again}) ASSERT_TRUE(ready_in_time(*done));
        for (auto* done : {&to_tab, &count, &back}) ASSERT_TRUE(ready_in_time(*done));
        ASSERT_TRUE(ready_in_time(rows));

        const auto a = search_a.get();
        if (!a.ok()) {
            EXPECT_EQ(a.error().message, "the page's channel is closed");
        }
        EXPECT_TRUE(search_b.get().ok());
        EXPECT_EQ(rows.get().value().size(), 3u);
        EXPECT_EQ(back.get(), 120'000u);  // the default tab's view was never touched
        expect_well_formed(dropped->messages(), "dropped channel, round " + std::to_string(round));
        const auto kept_messages = kept->messages();
        ASSERT_FALSE(kept_messages.empty()) << "round " << round;
        expect_well_formed(kept_messages, "kept channel, round " + std::to_string(round));
        EXPECT_NE(kept_messages.back().rfind(R"({"type":"batch")", 0), 0u) << "round " << round;
    }
}

}  // namespace
}  // namespace trawlex::commands::search
