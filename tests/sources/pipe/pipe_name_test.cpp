/*
 * Runs validate_pipe_name over a table of names, each paired with the exact error message expected
 * or with null for a valid name. Every row becomes a test of its own, so one failing name does not
 * hide the others.
 */
#include "sources/pipe/pipe_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trawlex::sources {
namespace {

constexpr const char* kEmpty = "name cannot be empty";
constexpr const char* kLong = "name must be 32 characters or fewer";
constexpr const char* kChars = "name may only contain letters, numbers, hyphens, and underscores";

struct NameCase {
    std::string name;
    const char* error;  // nullptr: valid
};

class PipeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PipeName, FollowsTheRule) {
    const auto& c = GetParam();
    auto result = validate_pipe_name(c.name);
    if (c.error == nullptr) {
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a valid result.
        EXPECT_TRUE(result.ok()) << result.error().message;
    } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.error);
    }
}

// The byte length is the unit's size times the count: the two-byte unit gives 32 bytes at 16 and
// 34 at 17.
std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PipeName,
    ::testing::Values(NameCase{"", kEmpty}, NameCase{repeat("a", 32), nullptr}, NameCase{repeat("a", 33), kLong},
                      // Length is checked before the characters.
                      NameCase{repeat("a", 20) + " " + repeat("b", 19), kLong},
                      // Bytes, not characters: 16 two-byte letters fit, 17 do not.
                      NameCase{repeat("\xC3\xA9", 16), nullptr}, NameCase{repeat("\xC3\xA9", 17), kLong},
                      NameCase{"my-app_2", nullptr}, NameCase{"caf\xC3\xA9", nullptr},
                      NameCase{"\xE6\x97\xA5\xE6\x9C\xAC", nullptr}, NameCase{"a.b", kChars}, NameCase{"a b", kChars},
                      NameCase{"a/b", kChars}, NameCase{"..", kChars}, NameCase{"a\xFF", kChars},
                      NameCase{"-", nullptr}));

}  // namespace
}  // namespace trawlex::sources
