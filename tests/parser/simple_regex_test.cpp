// Byte runs read by hand in place of RE2: which pattern items they accept, and where their
// first match ends or why they cannot tell.

#include "formats/simple_regex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trawlex::testing {
namespace {

TEST(ByteRun, ReadsOnlyRunsOfOneSingleByteClass) {
    using formats::loader::ByteRun;
    struct Case {
        const char* item;
        bool run;
        int min, max;
    };
    // A max of -1 means no upper bound: "\\d{2,}" gives 2 and -1, while a bare "\\[" gives 1 and
    // 1. A refused item need not be an invalid pattern; "\\x41" is valid in RE2 but is not read as
    // a run.
    const std::vector<Case> cases = {
        {" ", true, 1, 1},      {" +", true, 1, -1},    {"\\s*", true, 0, -1},  {"\\S+", true, 1, -1},
        {"\\d{2}", true, 2, 2}, {"\\d{2,}", true, 2, -1}, {"\\w{1,3}", true, 1, 3}, {"\\[", true, 1, 1},
        {"-?", true, 0, 1},     {"\\t", true, 1, 1},
        {"a", true, 1, 1},      {"[T ]", true, 1, 1},   {"[^\\]]*", true, 0, -1}, {"[-+a-c\\d]{2}", true, 2, 2},
        {"\\d+?", false, 0, 0}, {".", false, 0, 0},      {"[[:alpha:]]", false, 0, 0}, {"[]a]", false, 0, 0},
        {"[\\S]", false, 0, 0},  {"[c-a]", false, 0, 0},   {"[ab", false, 0, 0},
        {"\\p{L}", false, 0, 0}, {"\\x41", false, 0, 0}, {"\\1", false, 0, 0},   {"{,3}", false, 0, 0},
        {"\\d{3,2}", false, 0, 0}, {"\u00e9", false, 0, 0}, {"\\b", false, 0, 0},  {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const auto run = ByteRun::parse(c.item);
        ASSERT_EQ(run.has_value(), c.run);
        // The zeros beside refused items only fill the columns.
        if (!run) continue;
        EXPECT_EQ(run->min, c.min);
        EXPECT_EQ(run->max, c.max);
    }

    struct Fit {
        const char* item;
        std::string text;
        ByteRun::Fit fit;
        std::size_t end;
    };
    // Runs are greedy up to their max, so "\\d{2}" on "1234" ends at 2. A byte from 0x80 gives
    // unknown only where it could continue the run: "\\S+" cannot tell, while "\\d+" stops before
    // it and "\\S{2}" is already full.
    const std::vector<Fit> fits = {
        {" +", "   x", ByteRun::Fit::yes, 3},       {" +", "x", ByteRun::Fit::no, 0},
        {"\\s*", "", ByteRun::Fit::yes, 0},         {"\\d{2}", "1234", ByteRun::Fit::yes, 2},
        {"\\d{2,3}", "1", ByteRun::Fit::no, 0},      {"\\S+", "ab cd", ByteRun::Fit::yes, 2},
        {"\\S+", "ab\xc3\xa9", ByteRun::Fit::unknown, 0}, {"\\d+", "12\xc3\xa9", ByteRun::Fit::yes, 2},
        {"\\S{2}", "ab\xc3\xa9", ByteRun::Fit::yes, 2}, {"\\s+", "\t\n\f\r \v", ByteRun::Fit::yes, 5},
    };
    for (const auto& f : fits) {
        SCOPED_TRACE(std::string(f.item) + " on \"" + f.text + "\"");
        std::size_t end = 0;
        // Every item listed in fits must be one that parse accepts, because its result is
        // dereferenced directly.
        EXPECT_EQ(ByteRun::parse(f.item)->match(f.text, 0, end), f.fit);
        if (f.fit == ByteRun::Fit::yes) {
            EXPECT_EQ(end, f.end);
        }
    }
}

}  // namespace
}  // namespace trawlex::testing
