// Lines that their format does not parse, indexed as the line indexer keeps them, are found by a
// search: the Go panic among JSON lines, its folded lines, and a syslog message's indented rest.

#include "ingest/line_indexer.hpp"
#include "search_fixture.hpp"
#include "support/unparsed_line_samples.hpp"

#include <gtest/gtest.h>

namespace trawlex::search_test {
namespace {

class UnparsedLinesSearch : public SearchTest {
protected:
    // Writes `text` to a file and indexes it as a file source's read does; its entries, in order.
    std::vector<types::IndexEntry> add_indexed(const std::string& text, const std::string& format) {
        const base::Uuid id = base::Uuid::random_v4();
        const auto path = dir / ("indexed-" + std::to_string(++file_count) + ".log");
        write_file(path, text);
        ingest::LineIndexer indexer(id, std::make_shared<ingest::SeqCounter>(next_seq), path.filename().string(),
                                    builtin(format));
        ingest::LineIndexOutput out;
        std::uint64_t offset = 0;
        while (offset < text.size()) {
            std::size_t end = text.find('\n', offset);
            end = end == std::string::npos ? text.size() : end + 1;
            indexer.push_line(offset, std::string_view(text).substr(offset, end - offset), std::nullopt, std::nullopt,
                              out);
            offset = end;
        }
        indexer.finish(out);
        next_seq += out.entries.size();
        auto index = shared->lock();
        index->push_batch(out.entries);
        index->register_source_path(id, path.string());
        index->register_source_format(id, builtin(format));
        return out.entries;
    }
};

TEST_F(UnparsedLinesSearch, FindsTheLinesTheFormatDoesNotParse) {
    const auto json = add_indexed(testing::samples::kJsonWithPanic, "json_generic");
    ASSERT_EQ(json.size(), 7u);
    const auto syslog = add_indexed(testing::samples::kSyslogWithIndentedLines, "syslog");
    ASSERT_EQ(syslog.size(), 3u);
    const struct {
        const char* word;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"panic", {json[1].seq}},
        {"goroutine", {json[1].seq}},     // a line folded into the panic's entry
        {"main.go:12", {json[1].seq}},
        {"App.java", {json[3].seq}},
        {"drained", {json[5].seq}},
        {"giving up", {json[6].seq}},
        {"ASL Module", {syslog[0].seq, syslog[2].seq}},
        {"backup.log", {syslog[2].seq}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto found = search(text_query(c.word), 1).seqs();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

}  // namespace
}  // namespace trawlex::search_test
