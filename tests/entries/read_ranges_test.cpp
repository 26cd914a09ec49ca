#include "entries/open_files.hpp"

#include "entries_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace trawlex::entries {
namespace {

using entries_test::append_to_file;
using entries_test::TempDir;

struct Wanted {
    std::string path;
    std::uint64_t start;
    std::uint64_t end;  // not above start: one line
};

// Each range read on its own, as rows were read before.
std::vector<base::Result<std::string>> one_by_one(const std::vector<Wanted>& wanted) {
    std::vector<base::Result<std::string>> out;
    OpenFiles files;
    for (const Wanted& w : wanted) {
        const EntryFile file{w.path};
        out.push_back(w.end > w.start ? files.read_range(file, w.start, w.end) : files.read_line(file, w.start));
    }
    return out;
}

std::vector<base::Result<std::string>> together(const std::vector<Wanted>& wanted) {
    std::vector<OpenFiles::Range> ranges;
    for (const Wanted& w : wanted) ranges.push_back({EntryFile{w.path}, w.start, w.end});
    OpenFiles files;
    return files.read_ranges(ranges);
}

void expect_same(const std::vector<Wanted>& wanted) {
    const auto expected = one_by_one(wanted);
    const auto got = together(wanted);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "range " << i << ": " << wanted[i].path << " " << wanted[i].start << ".."
                                        << wanted[i].end);
        ASSERT_EQ(got[i].ok(), expected[i].ok());
        if (got[i].ok()) EXPECT_EQ(*got[i], *expected[i]);
        else EXPECT_EQ(got[i].error().message, expected[i].error().message);
    }
}

class ReadRanges : public ::testing::Test {
protected:
    // Lines of varied length, one longer than a first read of a line, one longer than a block,
    // and a last line without its line feed.
    std::vector<std::uint64_t> write(const std::string& path, std::size_t lines, std::uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<std::uint64_t> starts;
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            starts.push_back(text.size());
            std::size_t length = random() % 200;
            if (i == lines / 3) length = 10000;
            if (i == lines / 2) length = 1536 * 1024;
            text += std::to_string(i) + " " + std::string(length, static_cast<char>('a' + i % 26));
            if (i + 1 < lines) text += '\n';
        }
        text += "\xff\xfe tail";
        append_to_file(path, text);
        starts.push_back(text.size());  // the end of the file
        return starts;
    }

    TempDir dir;
};

TEST_F(ReadRanges, GiveWhatEachRangeReadAloneGivesInTheOrderAsked) {
    const std::string a = (dir / "a.log").string();
    const std::string b = (dir / "b.log").string();
    const std::string missing = (dir / "missing.log").string();
    const auto sa = write(a, 400, 1);
    const auto sb = write(b, 300, 2);
    const std::uint64_t a_end = sa.back();

    std::vector<Wanted> wanted;
    for (std::size_t i = 0; i + 1 < sa.size(); ++i) {
        if (i % 3 == 0) wanted.push_back({a, sa[i], sa[i + 1]});           // whole lines, adjacent
        if (i % 5 == 0) wanted.push_back({a, sa[i], sa[i]});               // one line by its start
        if (i % 7 == 0) wanted.push_back({a, sa[i], sa[i] - 1});
        if (i % 11 == 0 && i + 3 < sa.size()) wanted.push_back({a, sa[i], sa[i + 3]});  // overlapping
    }
    for (std::size_t i = 0; i + 1 < sb.size(); i += 2) wanted.push_back({b, sb[i], sb[i + 1] - 1});
    wanted.push_back({a, sa[10], sa[11]});  // twice
    wanted.push_back({a, sa[10], sa[11]});
    wanted.push_back({missing, 0, 10});
    wanted.push_back({missing, 5, 5});
    wanted.push_back({a, a_end - 3, a_end + 50});   // running past the end
    wanted.push_back({a, a_end, a_end + 10});        // at the end
    wanted.push_back({a, a_end + 100, a_end + 200}); // beyond it
    wanted.push_back({a, a_end + 100, a_end + 100});
    wanted.push_back({a, a_end - 4, a_end - 4});     // the last line, without a line feed
    wanted.push_back({a, 0, kMaxEntryBytes * 2});    // longer than an entry is read
    wanted.push_back({a, std::uint64_t{1} << 63, (std::uint64_t{1} << 63) + 5});

    std::mt19937 random(7);
    expect_same(wanted);
    std::shuffle(wanted.begin(), wanted.end(), random);
    expect_same(wanted);
}

// More files than one call keeps open: a descriptor taken early must still be the file's when
// its range is read.
TEST_F(ReadRanges, ManyFilesInOneCall) {
    std::vector<Wanted> wanted;
    std::vector<std::vector<std::uint64_t>> starts;
    std::vector<std::string> paths;
    for (std::uint32_t f = 0; f < 40; ++f) {
        paths.push_back((dir / ("f" + std::to_string(f) + ".log")).string());
        starts.push_back(write(paths.back(), 12, f));
    }
    for (std::size_t line = 0; line < 4; ++line) {
        for (std::size_t f = 0; f < paths.size(); ++f) {
            wanted.push_back({paths[f], starts[f][line], starts[f][line + 1]});
            wanted.push_back({paths[(f * 7) % paths.size()], starts[f][line], starts[f][line]});
        }
    }
    expect_same(wanted);
}

}  // namespace
}  // namespace trawlex::entries
