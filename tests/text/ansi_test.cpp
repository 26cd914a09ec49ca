// Removal of ANSI escape sequences from messages.

#include "text/ansi.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace trawlex {
namespace {

// Each row is checked twice, against strip_ansi and against a regular expression that states the
// same rule, so a wrong expectation in the table fails as well.
TEST(StripAnsi, RemovesOnlyCsiSequencesEndingInALetter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\x1b[31mred\x1b[0m", "red"},
        {"\x1b[1;31mbold red\x1b[m", "bold red"},
        {"\x1b[31;1;4mX", "X"},
        {"\x1b[2Kline", "line"},
        {"\x1b[31m\x1b[1m\x1b[0m", ""},
        {"a\x1b[0mb\x1b[0mc", "abc"},
        {"\x1b[;;m.", "."},
        // Other shapes stay.
        {"a\x1b" "b", "a\x1b" "b"},
        {"\x1b]0;title\x07rest", "\x1b]0;title\x07rest"},
        {"\x1b[", "\x1b["},
        {"\x1b[31", "\x1b[31"},
        {"\x1b[31;", "\x1b[31;"},
        {"\x1b[31 m", "\x1b[31 m"},
        {"\x1b[?25l", "\x1b[?25l"},
        {"\x1b[0\xc3\xa9", "\x1b[0\xc3\xa9"},
        {"x\x1b", "x\x1b"},
        {"\x1b", "\x1b"},
        // A lone escape before a real sequence: only the sequence goes.
        {"\x1b\x1b[31mx", "\x1bx"},
        {"\x1b[31\x1b[0mx", "\x1b[31x"},
        {"\x1b[[31mx", "\x1b[[31mx"},
    };
    // In "\x1b[31\x1b[0mx" the match from the first escape runs through "31" and meets an escape
    // where a letter must be; the match from the second one succeeds, which leaves "\x1b[31x".
    const RE2 ansi("\x1b\\[[0-9;]*[A-Za-z]");
    ASSERT_TRUE(ansi.ok());
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(parser::strip_ansi(text), expected);
        std::string by_regex = text;
        RE2::GlobalReplace(&by_regex, ansi, "");
        EXPECT_EQ(by_regex, expected);
    }
}

TEST(StripAnsi, ScratchBufferVersion) {
    std::string scratch = "stale contents";
    // The pointers are compared, not the characters: equal addresses show that nothing was copied
    // into scratch.
    const std::string plain = "no escapes";
    // Text without an escape comes back as itself.
    EXPECT_EQ(parser::strip_ansi(plain, scratch).data(), plain.data());
    // Scratch still holds "stale contents" here, and none of it may show in the result.
    EXPECT_EQ(parser::strip_ansi("\x1b[1mA\x1b[0m", scratch), "A");
    // This text has an escape but no sequence to remove, so only its content is compared.
    EXPECT_EQ(parser::strip_ansi("\x1b" "B", scratch), "\x1b" "B");
}

}  // namespace
}  // namespace trawlex
