// Level words, and a format's level mapping with its memo of values already seen.

#include "text/level_words.hpp"
#include "parser/parser_test_util.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace trawlex {
namespace {

using parser::json::parse_level_string;
using testing::format_from_json;
using types::LogLevel;

struct Word {
    const char* text;
    LogLevel level;
};
// The words must stay in lower case: variant() makes capitals by arithmetic that holds only for a
// to z.
constexpr Word kWords[] = {
    {"trc", LogLevel::Trace},  {"trace", LogLevel::Trace},       {"verbose", LogLevel::Trace},
    {"dbg", LogLevel::Debug},  {"debug", LogLevel::Debug},       {"inf", LogLevel::Info},
    {"info", LogLevel::Info},  {"information", LogLevel::Info},  {"wrn", LogLevel::Warn},
    {"warn", LogLevel::Warn},  {"warning", LogLevel::Warn},      {"err", LogLevel::Error},
    {"error", LogLevel::Error}, {"crit", LogLevel::Fatal},       {"fatal", LogLevel::Fatal},
    {"panic", LogLevel::Fatal}, {"critical", LogLevel::Fatal},
};

TEST(LevelWords, Table) {
    for (const auto& w : kWords) EXPECT_EQ(parse_level_string(w.text), w.level) << w.text;
    const std::pair<const char*, LogLevel> cases[] = {
        {"Information", LogLevel::Info}, {"CRIT", LogLevel::Fatal},    {"WARNING", LogLevel::Warn},
        {"dEbUg", LogLevel::Debug},      {"ERR", LogLevel::Error},     {"VERBOSE", LogLevel::Trace},
        {"notice", LogLevel::Unknown},   {"emerg", LogLevel::Unknown}, {"", LogLevel::Unknown},
        {" info", LogLevel::Unknown},    {"info\n", LogLevel::Unknown}, {"info ", LogLevel::Unknown},
        {"in fo", LogLevel::Unknown},    {"informational", LogLevel::Unknown}, {"informatio", LogLevel::Unknown},
        {"criticals", LogLevel::Unknown}, {"i", LogLevel::Unknown},    {"30", LogLevel::Unknown},
        // Non-ASCII text lower-cases by Unicode rules and matches no word.
        {"\xef\xbc\xa9\xef\xbc\xae\xef\xbc\xa6\xef\xbc\xaf", LogLevel::Unknown},  // full-width INFO
        {"\xc4\xb0nfo", LogLevel::Unknown},                                        // dotted capital I
        {"info\xc3\xa9", LogLevel::Unknown},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(parse_level_string(text), level) << text;
    // The length is given so that the NUL counts as a fifth character. Passed as a plain C string,
    // the text would end before it and read as "warn".
    EXPECT_EQ(parse_level_string(std::string_view("warn\0", 5)), LogLevel::Unknown);
}

// Case variants of every word: many distinct values with a known level.
std::string variant(std::string_view word, unsigned mask) {
    std::string out(word);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Bit i of the mask makes letter i a capital: variant("info", 5) has bits 0 and 2 set and
        // gives "InFo". The remainder keeps the shift within the mask's low 16 bits however long
        // the word is.
        if (mask & (1u << (i % 16))) out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

struct Probe {
    std::string value;
    LogLevel level;
};

// Values for a format whose patterns are ^E<digits>$ (error) and ^I<digits>$ (info).
std::vector<Probe> probes() {
    std::vector<Probe> out;
    for (unsigned i = 0; i < 1000; ++i) {
        // The five kinds of value take turns, so known words, pattern matches and unknown values
        // are mixed in the order in which a format meets them.
        switch (i % 5) {
            case 0: {
                // Only multiples of 5 come here, and 5 shares no factor with the 17 words, so
                // every word has its turn. For i = 5 the word is "inf" and the mask 1, which gives
                // "Inf".
                const auto& w = kWords[i % std::size(kWords)];
                out.push_back({variant(w.text, i / 5), w.level});
                break;
            }
            case 1: out.push_back({"E" + std::to_string(i), LogLevel::Error}); break;
            case 2: out.push_back({"I" + std::to_string(i), LogLevel::Info}); break;
            case 3: out.push_back({"x" + std::to_string(i), LogLevel::Unknown}); break;
            case 4: {
                // Around and past the longest value the memo holds.
                const std::size_t len = 20 + i % 12;
                std::string digits = std::to_string(i);
                // len counts the leading letter too, so zeros and digits fill len - 1 places. i =
                // 4 gives len 24: "I", 22 zeros and "4". Over the loop the lengths run from 20 to
                // 31.
                std::string padded = std::string(len - 1 - digits.size(), '0') + digits;
                out.push_back({(i % 2 ? "E" : "I") + padded, i % 2 ? LogLevel::Error : LogLevel::Info});
                break;
            }
        }
    }
    out.push_back({"", LogLevel::Unknown});
    // The patterns ask for at least one digit after the letter, so a bare "E" has no level.
    out.push_back({"E", LogLevel::Unknown});
    out.push_back({std::string(24, 'w'), LogLevel::Unknown});
    // This value is 24 characters long with its letter, and the next one 25.
    out.push_back({"E" + std::string(23, '1'), LogLevel::Error});
    out.push_back({"I" + std::string(24, '1'), LogLevel::Info});
    return out;
}

testing::FormatPtr patterned() {
    // The doubled backslash is JSON's escape for the \d of the pattern. The level words still
    // count beside the patterns, as probes() expects.
    return format_from_json(R"({"f": {"file-type": "json", "level": {"info": "^I\\d+$", "error": "^E\\d+$"}}})");
}

TEST(MapLevel, MemoGivesTheSameAnswersAsTheFirstLookup) {
    const auto f = patterned();
    const auto values = probes();
    // The first round looks the values up, and the later ones may be answered from the memo. The
    // level must be the same either way, also for values that have none.
    for (int round = 0; round < 3; ++round) {
        for (const auto& p : values) {
            ASSERT_EQ(f->map_level(p.value), p.level) << "round " << round << ": \"" << p.value << "\"";
        }
    }
    // Values taken from other buffers than the first time.
    for (const auto& p : values) {
        // The copy has the same characters at another address, so an answer that hung on the
        // earlier buffer would show here.
        const std::string copy = p.value;
        ASSERT_EQ(f->map_level(copy), p.level) << copy;
    }
}

TEST(MapLevel, WordsOnlyFormatWithManyValues) {
    const auto f = format_from_json(R"({"f": {"file-type": "json"}})");
    std::vector<Probe> values;
    for (unsigned i = 0; i < 1000; ++i) {
        const auto& w = kWords[i % std::size(kWords)];
        values.push_back({variant(w.text, i), w.level});
        // The same word with one more character has no level. Looked up right after the word
        // itself, it must not take over that word's answer.
        values.push_back({variant(w.text, i) + "!", LogLevel::Unknown});
    }
    for (int round = 0; round < 2; ++round) {
        for (const auto& p : values) ASSERT_EQ(f->map_level(p.value), p.level) << p.value;
    }
}

TEST(MapLevel, PrefixesAndLengthsDoNotConfuseTheMemo) {
    // Values that share a prefix, or differ only in length, must not be taken for one another.
    const auto f = format_from_json(R"({"f": {"file-type": "json"}})");
    const std::pair<const char*, LogLevel> seq[] = {
        {"info", LogLevel::Info}, {"inf", LogLevel::Info}, {"in", LogLevel::Unknown},  {"information", LogLevel::Info},
        {"informatio", LogLevel::Unknown}, {"warn", LogLevel::Warn}, {"warning", LogLevel::Warn},
        {"warni", LogLevel::Unknown}, {"err", LogLevel::Error}, {"error", LogLevel::Error}, {"erro", LogLevel::Unknown},
    };
    // In the second round each value comes after all its neighbours have been seen: "in" follows
    // "inf", "info" and "information", and must still be unknown.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [v, level] : seq) EXPECT_EQ(f->map_level(v), level) << v;
    }
}

TEST(MapLevel, ManyThreadsAtOnce) {
    const auto f = patterned();
    const auto values = probes();
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock, and the checks wait
    // until the threads have ended.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // 7 shares no factor with the 1005 values, so each thread meets every value
                    // once a round. The starts lie 131 apart, so the threads look up different
                    // values at the same time.
                    const auto& p = values[(i * 7 + static_cast<std::size_t>(t) * 131) % values.size()];
                    if (f->map_level(p.value) != p.level) ++wrong[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // The counters may be read only after the joins, and the threads use locals of this test by
    // reference.
    for (auto& t : threads) t.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace trawlex
