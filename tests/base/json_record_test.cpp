/*
 * Tests the helpers that turn parsed JSON into typed fields, mostly by the exact text of their
 * errors. The scalar readers and the error builders are checked alone first, then
 * `read_record_fields`, which takes a record as an object or as an array and gives its fields in
 * the order of the names. Since the messages are compared whole, a change of wording in a helper
 * has to be made here too.
 */
#include "base/json_reader.hpp"
#include "base/json_record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace trawlex::base {
namespace {

using Obj = Json::Object;
using Arr = Json::Array;

// A success gives "<ok>", so a read that should have failed shows up as a plain text mismatch,
// without touching an error that is not there.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "<ok>" : r.error().message;
}

TEST(JsonRecord, InvalidTypeNamesTheValue) {
    // The message shows a scalar's value but only the kind of an array or object. A whole float
    // keeps its ".0", which tells `1.0` from the integer `1`.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json(5), "invalid type: integer `5`, expected a string"},
        {Json(-5), "invalid type: integer `-5`, expected a string"},
        {Json(true), "invalid type: boolean `true`, expected a string"},
        {Json(2.5), "invalid type: floating point `2.5`, expected a string"},
        {Json(1.0), "invalid type: floating point `1.0`, expected a string"},
        {Json(), "invalid type: null, expected a string"},
        {Json(Arr{Json(1)}), "invalid type: sequence, expected a string"},
        {Json(Obj{}), "invalid type: map, expected a string"},
    };
    for (const auto& [v, message] : cases) {
        EXPECT_EQ(error_of(read_string(v)), message);
    }
    // A quote inside the quoted string is shown escaped, and the expected part changes with the
    // reader called.
    EXPECT_EQ(error_of(read_u64(Json("x\"y"))), R"(invalid type: string "x\"y", expected u64)");
    EXPECT_EQ(error_of(read_bool(Json(0))), "invalid type: integer `0`, expected a boolean");
}

TEST(JsonRecord, ReadsScalars) {
    EXPECT_EQ(*read_string(Json("s")), "s");
    EXPECT_EQ(*read_bool(Json(false)), false);
    EXPECT_EQ(*read_u64(Json(std::numeric_limits<std::uint64_t>::max())), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(*read_i64(Json(-7)), -7);
    // A value held as unsigned is accepted by the signed reader as long as it fits: 2^63-1 is the
    // largest that does.
    EXPECT_EQ(*read_i64(Json(std::uint64_t{9223372036854775807ULL})), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(*read_i64(Json(std::numeric_limits<std::int64_t>::min())), std::numeric_limits<std::int64_t>::min());

    // An integer out of range is an "invalid value", while another kind is an "invalid type". So
    // 3.0 is refused for its kind although it is whole, and 2^63 for being one above the signed
    // maximum.
    EXPECT_EQ(error_of(read_u64(Json(-1))), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(error_of(read_u64(Json(3.0))), "invalid type: floating point `3.0`, expected u64");
    EXPECT_EQ(error_of(read_i64(Json(std::uint64_t{9223372036854775808ULL}))),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(error_of(read_i64(Json("1"))), R"(invalid type: string "1", expected i64)");
}

TEST(JsonRecord, FieldAndVariantErrors) {
    EXPECT_EQ(missing_field("x").message, "missing field `x`");
    EXPECT_EQ(duplicate_field("x").message, "duplicate field `x`");
    constexpr std::array<std::string_view, 7> levels = {"Trace", "Debug", "Info", "Warn", "Error", "Fatal", "Unknown"};
    // The wording depends on the number of variants: a list after "one of" from three on, "or"
    // between two, the bare name for one, and a phrase of its own for none.
    const std::vector<std::pair<std::span<const std::string_view>, std::string>> cases = {
        {levels, "unknown variant `info`, expected one of `Trace`, `Debug`, `Info`, `Warn`, `Error`, `Fatal`, `Unknown`"},
        {std::span(levels).first(3), "unknown variant `info`, expected one of `Trace`, `Debug`, `Info`"},
        {std::span(levels).first(2), "unknown variant `info`, expected `Trace` or `Debug`"},
        {std::span(levels).first(1), "unknown variant `info`, expected `Trace`"},
        {std::span(levels).first(0), "unknown variant `info`, there are no variants"},
    };
    for (const auto& [variants, message] : cases) {
        EXPECT_EQ(unknown_variant("info", variants).message, message);
    }
}

TEST(JsonRecord, RecordFieldsFromObjectOrArray) {
    constexpr std::array<std::string_view, 3> names = {"a", "b", "c"};
    struct Case {
        std::string text;
        std::string error;           // empty: reads, giving the values below
        std::array<int, 3> values{};
    };
    // An object is matched by key in any order, an array by position and exact length. Among
    // several missing fields the first in `names` is reported: {"x":1} lacks all three and names
    // `a`. A repeated known key is an error even when both values are equal.
    const std::vector<Case> cases = {
        {R"({"a":1,"b":2,"c":3})", "", {1, 2, 3}},
        {R"({"c":3,"x":9,"a":1,"b":2})", "", {1, 2, 3}},
        {R"({"x":0,"x":0,"a":1,"b":2,"c":3})", "", {1, 2, 3}},  // unknown keys, even repeated, are ignored
        {R"([4,5,6])", "", {4, 5, 6}},
        {R"({"a":1,"c":3})", "missing field `b`"},
        {R"({"x":1})", "missing field `a`"},
        {R"({"a":1,"b":2,"a":1,"c":3})", "duplicate field `a`"},
        {R"({"a":1,"b":2,"c":3,"c":3})", "duplicate field `c`"},
        {R"([])", "invalid length 0, expected struct R with 3 elements"},
        {R"([1,2])", "invalid length 2, expected struct R with 3 elements"},
        {R"([1,2,3,4])", "invalid length 4, expected fewer elements in array"},
        {R"("abc")", R"(invalid type: string "abc", expected struct R)"},
        {R"(null)", "invalid type: null, expected struct R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto doc = parse_json(c.text);
        ASSERT_TRUE(doc.ok());
        auto fields = read_record_fields(*doc, "R", names);
        // Cases that expect an error end here, as they have no fields to compare.
        if (!c.error.empty()) {
            EXPECT_EQ(error_of(fields), c.error);
            continue;
        }
        ASSERT_TRUE(fields.ok()) << fields.error().message;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The pointer is asserted before it is dereferenced. Index i follows `names`, not the
            // text, so {"c":3,"x":9,"a":1,"b":2} must give 1, 2, 3.
            ASSERT_NE((*fields)[i], nullptr);
            EXPECT_EQ(*(*fields)[i], Json(c.values[i]));
        }
    }
}

TEST(JsonRecord, OneFieldRecordsSpeakOfOneElement) {
    constexpr std::array<std::string_view, 1> names = {"a"};
    // An empty array is too short even for one field, which brings out the singular "element" in
    // the message.
    auto doc = parse_json("[]");
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(error_of(read_record_fields(*doc, "R", names)), "invalid length 0, expected struct R with 1 element");
}

}  // namespace
}  // namespace trawlex::base
