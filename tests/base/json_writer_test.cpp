/*
 * Pins the exact JSON text the writer produces, first for whole Json trees through to_json_text
 * and then for JsonWriter calls that stream into a caller's string. Tables pair a value with its
 * text. Escaped strings and a set of floats are also read back with parse_json, so writer and
 * reader are held to the same rules.
 */
#include "base/json_reader.hpp"
#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace trawlex::base {
namespace {

// U+FFFD in UTF-8, as a macro so that it joins neighbouring literals. It needs a space before a
// following quote, since R" starts a raw string instead.
#define R "\xEF\xBF\xBD"

using Obj = Json::Object;
using Arr = Json::Array;

TEST(JsonWriter, WritesValuesCompactly) {
    // The 64-bit limits must come out digit for digit; through a double, 18446744073709551615
    // would round up to 18446744073709551616. The last case repeats the key "a": both members are
    // written, in the order given.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(), "null"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(0), "0"},
        {Json(-1), "-1"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(""), "\"\""},
        {Json(Arr{}), "[]"},
        {Json(Obj{}), "{}"},
        {Json(Arr{Json(1), Json(Arr{}), Json(Obj{}), Json("x"), Json()}), "[1,[],{},\"x\",null]"},
        {Json(Obj{{"a", Json(Arr{Json(1), Json(Obj{{"b", Json()}, {"c", Json(false)}})})}, {"d", Json(Obj{})},
                  {"a", Json(2)}}),
         R"({"a":[1,{"b":null,"c":false}],"d":{},"a":2})"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(to_json_text(value), text);
    }
}

TEST(JsonWriter, EscapesStrings) {
    // E0 must be followed by A0 to BF, so in E0 80 each byte is a subpart of its own and gives two
    // replacements, while the cut-off F0 9F 98 gives one. The quote or line feed behind them is
    // still escaped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        // Non-ASCII is written as UTF-8, not escaped.
        {"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
        // Invalid UTF-8: one U+FFFD per maximal invalid subpart, the rest kept and escaped.
        {"a\xFF" "b", "\"a" R "b\""},
        {"\xE0\x80\"", "\"" R R "\\\"\""},
        {"\xF0\x9F\x98\n", "\"" R "\\n\""},
        {"\xED\xA0\x80", "\"" R R R "\""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(::testing::PrintToString(in));
        EXPECT_EQ(to_json_text(Json(in)), out);
        // Keys take the same path.
        EXPECT_EQ(to_json_text(Json(Obj{{in, Json(1)}})), "{" + out + ":1}");
        // What is written always reads back.
        EXPECT_TRUE(parse_json(out).ok());
    }
}

TEST(JsonWriter, FloatsAreShortestAndStayFloats) {
    const double inf = std::numeric_limits<double>::infinity();
    // Integral values keep a .0 so that they read back as floats, and small values switch to an
    // exponent: 0.00001 stays plain but 0.000001 becomes 1e-6. JSON has no spelling for NaN or
    // infinity, so these become null.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-0.25, "-0.25"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0, "1.0"},
        {-2.0, "-2.0"},
        {100.0, "100.0"},
        {100000.0, "100000.0"},
        {1700000000.5, "1700000000.5"},
        {1e16, "1e16"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e300, "1e300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& [v, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(to_json_text(Json(v)), text);
        std::string out;
        JsonWriter(out).f64(v);
        EXPECT_EQ(out, text);
    }
    // Every finite double reads back as the same value, and as a float rather than an integer.
    for (double v : {1.0, 100000.0, 1e16, 1e21, 123456789.0, -1e-7, 1.7976931348623157e308, 0.1}) {
        SCOPED_TRACE(v);
        auto back = parse_json(to_json_text(Json(v)));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->kind(), Json::Kind::Float);
        EXPECT_EQ(back->as_float(), v);
    }
}

TEST(JsonWriter, F32IsShortestForTheFloat) {
    // Shortest is judged at float precision: 0.1f widened to double would come out as
    // 0.10000000149011612.
    const std::vector<std::pair<float, std::string>> cases = {
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {0.3333333f, "0.3333333"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [v, text] : cases) {
        std::string out;
        JsonWriter(out).f32(v);
        EXPECT_EQ(out, text);
    }
}

TEST(JsonWriter, BuildsNestedContainersWithCommas) {
    std::string out;
    // The writer places commas itself, so the caller only pairs begin with end and gives a key
    // before each value inside an object. The empty containers check that closing one leaves the
    // outer level expecting a comma.
    JsonWriter w(out);
    w.begin_array();
    w.begin_object();
    w.key("a").u64(1);
    w.key("b").begin_array().i64(-3).string("x").null().boolean(true).end_array();
    w.key("c").begin_object().end_object();
    w.key("d").value(Json(Obj{{"e", Json(Arr{Json(1), Json(2)})}}));
    w.key("f").f64(1.5);
    w.end_object();
    w.begin_array().end_array();
    w.value(Json(Arr{}));
    w.u64(7);
    w.end_array();
    EXPECT_EQ(out, R"([{"a":1,"b":[-3,"x",null,true],"c":{},"d":{"e":[1,2]},"f":1.5},[],[],7])");
}

TEST(JsonWriter, AppendsToExistingText) {
    // Text already in the string stays, and the two free functions add no separator, so the string
    // and 3.0 follow the object directly.
    std::string out = "data: ";
    JsonWriter(out).begin_object().key("k").string("v").end_object();
    append_json_string(out, "\"");
    append_json_double(out, 3.0);
    EXPECT_EQ(out, R"(data: {"k":"v"}"\""3.0)");
}

}  // namespace
}  // namespace trawlex::base
