/*
 * Checks cutting to a byte bound at three levels: plain text, JSON values and display rows. The
 * calls change their argument in place; cut_text and cut_value return the number of bytes left
 * out, while cut_rows records it in the row itself. The text cases fix the rule that a cut falls
 * between UTF-8 characters, so what is kept may be shorter than the bound.
 */
#include "commands/query_text_cut.hpp"

#include "base/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trawlex::commands::query {
namespace {

TEST(TextCut, AtTheBoundAndAtACharacterEdge) {
    struct Case {
        std::string text;
        std::size_t bound;
        std::string kept;
        std::uint64_t left_out;
    };
    // Kept and left-out bytes add up to the input's size. "a€b" is 5 bytes: bounds 2 and 3 both
    // fall inside the €, so 1 byte stays and 4 are left out.
    const Case cases[] = {
        {"abcdef", 6, "abcdef", 0},
        {"abcdef", 7, "abcdef", 0},
        {"abcdef", 5, "abcde", 1},
        {"abcdef", 0, "", 6},
        {"", 0, "", 0},
        // é is two bytes, € three, 𝄞 four: a bound inside one keeps the text before it.
        {"ab\xC3\xA9", 3, "ab", 2},
        {"ab\xC3\xA9" "c", 4, "ab\xC3\xA9", 1},
        {"a\xE2\x82\xAC" "b", 2, "a", 4},
        {"a\xE2\x82\xAC" "b", 3, "a", 4},
        {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC", 1},
        {"\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E", 7, "\xF0\x9D\x84\x9E", 4},
        {"\xF0\x9D\x84\x9E", 3, "", 4},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(cut_text(text, c.bound), c.left_out) << c.text << " at " << c.bound;
        EXPECT_EQ(text, c.kept) << c.text << " at " << c.bound;
    }
}

TEST(TextCut, Values) {
    using base::Json;
    struct Case {
        Json value;
        std::string kept;  // JSON text
        std::uint64_t left_out;
    };
    const Case cases[] = {
        {Json("abcdefgh"), R"("abcdefgh")", 0},
        {Json("abcdefghij"), R"("abcdefgh")", 2},
        {Json(123456789012), "123456789012", 0},  // numbers are never cut
        {Json(Json::Array{Json(1), Json(2)}), "[1,2]", 0},
        // Structured values over the bound become their JSON text, cut.
        {Json(Json::Object{{"k", Json("vvvvvvvv")}}), R"("{\"k\":\"vv")", 8},
    };
    for (const auto& c : cases) {
        Json value = c.value;
        EXPECT_EQ(cut_value(value, 8), c.left_out) << c.kept;
        // The quotes and escapes added here are outside the bound. The object's text,
        // {"k":"vvvvvvvv"}, is 16 bytes; its first 8 become a string value, and 8 are reported
        // left out.
        EXPECT_EQ(base::to_json_text(value), c.kept);
    }
}

TEST(TextCut, RowsCountWhatTheReadLeftOut) {
    std::vector<types::DisplayEntry> rows(2);
    rows[0].message = "0123456789";
    rows[0].message_omitted_bytes = 100;  // read in part
    rows[1].message = "short";
    cut_rows(rows, 6);
    EXPECT_EQ(rows[0].message, "012345");
    // The 4 bytes cut now are added to the 100 never read; overwriting the field would lose those.
    EXPECT_EQ(rows[0].message_omitted_bytes, 104u);
    EXPECT_EQ(rows[1].message, "short");
    EXPECT_EQ(rows[1].message_omitted_bytes, 0u);
}

}  // namespace
}  // namespace trawlex::commands::query
