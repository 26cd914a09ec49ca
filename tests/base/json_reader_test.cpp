/*
 * Tests the JSON parser through tables of texts, each paired with the value, kind or error it must
 * give. The cases cover plain values, the integer limits, repeated keys, forbidden syntax, text
 * after the value and the nesting limit. The last test parses a text, folds its duplicate keys in
 * place and compares the result with a second parsed text, so it relies on the parser keeping
 * duplicates.
 */
#include "base/json.hpp"
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace trawlex::base {

// Failure messages show values as JSON text.
inline void PrintTo(const Json& v, std::ostream* os) { *os << to_json_text(v); }

namespace {

using Obj = Json::Object;
using Arr = Json::Array;

// A parse failure is recorded with its text and message, and null is returned, so the test goes on
// to its other cases.
Json parsed(std::string_view text) {
    auto r = parse_json(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : Json();
}

// Repeats `open` and `close` equally often around `inner`: "[", "1", "]" and 2 give [[1]].
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(JsonReader, ReadsValues) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"null", Json()},
        {" true ", Json(true)},
        {"false", Json(false)},
        {"0", Json(std::uint64_t{0})},
        {"-5", Json(std::int64_t{-5})},
        {"2.5", Json(2.5)},
        {"1e2", Json(100.0)},
        {"1.0", Json(1.0)},
        {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"", Json("a\"\\/\b\f\n\r\t")},
        {"\"\\u00e9\\ud83d\\ude00\xE4\xB8\xAD\"", Json("\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD")},
        {"[]", Json(Arr{})},
        {"{}", Json(Obj{})},
        {"[1,[-2,{\"a\":null}],\"x\"]",
         Json(Arr{Json(1), Json(Arr{Json(-2), Json(Obj{{"a", Json()}})}), Json("x")})},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(parsed(text), value) << text;
    }
}

TEST(JsonReader, IntegersBeyond64BitsBecomeFloats) {
    struct Case {
        std::string text;
        Json::Kind kind;
        double value;
    };
    // The cases sit on both sides of each limit: 2^64-1 is the last Uint and -2^63 the lowest Int,
    // and one step beyond either gives a Float.
    const std::vector<Case> cases = {
        {"18446744073709551615", Json::Kind::Uint, 18446744073709551615.0},
        {"18446744073709551616", Json::Kind::Float, 18446744073709551616.0},
        {"100000000000000000000000", Json::Kind::Float, 1e23},
        {"-9223372036854775808", Json::Kind::Int, -9223372036854775808.0},
        {"-9223372036854775809", Json::Kind::Float, -9223372036854775809.0},
    };
    for (const auto& c : cases) {
        const Json v = parsed(c.text);
        // The kind has to be checked beside the value: as a double, 2^64-1 rounds to 2^64, so the
        // first two cases have equal values here and differ only in kind.
        EXPECT_EQ(v.kind(), c.kind) << c.text;
        EXPECT_EQ(v.as_double(), c.value) << c.text;
    }
    // Read as integers, the two limits must be exact, which the comparison of doubles above cannot
    // show.
    EXPECT_EQ(parsed("18446744073709551615").as_uint(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parsed("-9223372036854775808").as_int(), std::numeric_limits<std::int64_t>::min());
}

TEST(JsonReader, KeepsMemberOrderAndRepeatedKeys) {
    const Json v = parsed(R"({"b":1,"a":{"z":0,"y":0},"b":2,"c":3})");
    // Both `b` members are expected: parsing drops nothing, and folding them is the separate job
    // of `collapse_duplicate_keys`.
    const Obj expected = {{"b", Json(1)}, {"a", Json(Obj{{"z", Json(0)}, {"y", Json(0)}})}, {"b", Json(2)},
                          {"c", Json(3)}};
    EXPECT_EQ(v, Json(expected));
    ASSERT_NE(v.find("b"), nullptr);
    EXPECT_EQ(*v.find("b"), Json(1));  // the first occurrence
    EXPECT_EQ(v.find("missing"), nullptr);
}

TEST(JsonReader, RejectsWhatStrictJsonForbids) {
    const std::vector<std::string> cases = {
        "", " ", "[1,]", "{\"a\":1,}", "[,1]", "// c\n1", "1 // c", "/* c */ 1", "[1 /* c */]", "#1",
        "'a'", "{'a':1}", "{a:1}", "\"\xFF\"", "\"a\xC3\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "\"\\ud800\"",
        "\"\\x41\"", "\"a\tb\"", "\"a\nb\"", "1 2", "{} x", "[1", "{\"a\"}", "{\"a\":}", "01", "+1", ".5", "1.",
        "NaN", "Infinity", "True", "nul", "[1;2]",
    };
    for (const auto& text : cases) {
        auto r = parse_json(text);
        // `PrintToString` escapes the bytes, so a failing case that is not valid UTF-8 can still
        // be read in the output.
        EXPECT_FALSE(r.ok()) << ::testing::PrintToString(text);
        if (!r.ok()) {
            EXPECT_FALSE(r.error().message.empty()) << text;
        }
    }
}

// Text after the value is named by where it starts.
TEST(JsonReader, TrailingCharacters) {
    // Lines and columns count from 1, and the column starts again after a newline. The texts with
    // a NUL are built with an explicit length, since a string made from the bare literal would end
    // at that byte. In the first of them the object takes 17 bytes, so the NUL stands at column
    // 18.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 2", "trailing characters at line 1 column 3"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{\"a\":1}\n\n  ]", "trailing characters at line 3 column 3"},
        // A NUL byte is not the end of the text.
        {std::string("{\"cmd\":\"sources\"}\0{\"cmd\":\"tail\"}", 32), "trailing characters at line 1 column 18"},
        {std::string("1 \n \0", 5), "trailing characters at line 2 column 2"},
        {std::string("\"a\"\0", 4), "trailing characters at line 1 column 4"},
    };
    for (const auto& [text, message] : cases) {
        auto r = parse_json(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message, message) << text;
    }
    EXPECT_TRUE(parse_json("{} \n\t ").ok());
    // A text cut short is not one with text after its value.
    for (const char* cut : {"{\"a\":1", "[1,", "\"abc"}) {
        auto r = parse_json(cut);
        ASSERT_FALSE(r.ok()) << cut;
        EXPECT_EQ(r.error().message.find("trailing characters"), std::string::npos) << r.error().message;
    }
}

TEST(JsonReader, NestingLimit) {
    struct Case {
        std::string text;
        int max_depth;
        bool ok;
    };
    // Arrays and objects count as levels, scalars do not. 127 objects around {} make 128 levels
    // and pass, while 128 around {} make 129 and fail. Likewise 64 pairs of array and object hold
    // a 0 at the limit, but not another array.
    const std::vector<Case> cases = {
        {nested("[", "1", "]", 128), kDefaultJsonMaxDepth, true},
        {nested("[", "", "]", 129), kDefaultJsonMaxDepth, false},
        {nested("{\"a\":", "{}", "}", 127), kDefaultJsonMaxDepth, true},
        {nested("{\"a\":", "{}", "}", 128), kDefaultJsonMaxDepth, false},
        {nested("[{\"a\":", "0", "}]", 64), kDefaultJsonMaxDepth, true},
        {nested("[{\"a\":", "[]", "}]", 64), kDefaultJsonMaxDepth, false},
        {"[[1]]", 2, true},
        {"[[1]]", 1, false},
        {"[1,[2],3]", 2, true},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text, c.max_depth);
        EXPECT_EQ(r.ok(), c.ok) << c.text.size() << " chars, max depth " << c.max_depth;
    }
    // A deep but allowed document keeps its innermost value.
    const Json* v = nullptr;
    auto deep = parse_json(nested("[", "7", "]", 128));
    ASSERT_TRUE(deep.ok());
    // `v` points into `deep`, which therefore has to outlive the walk down.
    v = &*deep;
    for (int i = 0; i < 128; ++i) {
        // These are assertions because the next step reads element 0, which must exist.
        ASSERT_TRUE(v->is_array());
        ASSERT_EQ(v->as_array().size(), 1u);
        v = &v->as_array()[0];
    }
    EXPECT_EQ(*v, Json(7));
}

TEST(JsonCollapse, FirstPositionLastValueAtEveryDepth) {
    const std::string long_key = "a key too long for the small string buffer";
    // A key keeps the place of its first occurrence and takes the value of its last. In the third
    // case the whole first object goes, and the one that replaces it is folded too: y is 1, then
    // 2, and leaves {"a":{"y":2}}.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"a":1,"b":1,"a":2,"c":1,"a":3,"b":4})", R"({"a":3,"b":4,"c":1})"},
        {R"({"a":{"x":1,"x":2},"a":{"y":1,"y":2}})", R"({"a":{"y":2}})"},
        {R"([{"k":1,"k":2},[{"k":3,"j":0,"k":4}]])", R"([{"k":2},[{"k":4,"j":0}]])"},
        {R"({"o":{"p":{"q":1,"r":2,"q":3}}})", R"({"o":{"p":{"q":3,"r":2}}})"},
        {"{\"" + long_key + "\":1,\"b\":0,\"" + long_key + "\":2}", "{\"" + long_key + "\":2,\"b\":0}"},
        {R"({"a":1,"b":2})", R"({"a":1,"b":2})"},
        {R"({})", R"({})"},
        {R"("s")", R"("s")"},
    };
    for (const auto& [in, out] : cases) {
        Json v = parsed(in);
        collapse_duplicate_keys(v);
        EXPECT_EQ(v, parsed(out)) << in;
    }
}

}  // namespace
}  // namespace trawlex::base
