/*
 * Checks UUID parsing, formatting and random generation against each other: the accepted spellings
 * lead to the same bytes and the same lower-case hyphenated text, and generated values survive a
 * round trip through that text. Rejected input must come with a message.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace trawlex::base {
namespace {

constexpr std::string_view kText = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(Uuid, ParsesEveryFormIntoLowerCaseText) {
    // Case may be mixed freely; braces and the urn:uuid: prefix are accepted around the hyphenated
    // form. Checking bytes 0, 6 and 15 pins the order: byte 6 is 42, from the third group 426f.
    for (std::string_view text : {
             "67e55044-10b1-426f-9247-bb680e5fe0c8",
             "67E55044-10B1-426F-9247-BB680E5FE0C8",
             "67e55044-10B1-426f-9247-Bb680e5fE0c8",
             "67e5504410b1426f9247bb680e5fe0c8",
             "67E5504410B1426F9247BB680E5FE0C8",
             "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
             "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
         }) {
        SCOPED_TRACE(text);
        auto u = Uuid::parse(text);
        ASSERT_TRUE(u.ok()) << u.error().message;
        EXPECT_EQ(u->to_string(), kText);
        EXPECT_EQ(u->bytes[0], 0x67);
        EXPECT_EQ(u->bytes[6], 0x42);
        EXPECT_EQ(u->bytes[15], 0xc8);
        EXPECT_FALSE(u->is_nil());
    }
}

TEST(Uuid, RejectsInvalidTextWithAMessage) {
    // The two misplaced-hyphen cases have the right length and the right number of hyphens, so
    // only a check of positions refuses them. Braces or the prefix around 32 bare digits are
    // refused, as are both combined.
    for (std::string_view text : {
             "",
             "67e55044",
             "67e55044-10b1-426f-9247-bb680e5fe0c",    // one digit short
             "67e55044-10b1-426f-9247-bb680e5fe0c8a",  // one digit too many
             "67e5504410b1426f9247bb680e5fe0c",
             "67e55044x10b1-426f-9247-bb680e5fe0c8",   // separator not a hyphen
             "67e5504410b1-426f-9247-bb680e5fe0c8-",   // hyphens in the wrong places
             "67e55044-10b1426f-9247-bb680e5-fe0c8",
             "g7e55044-10b1-426f-9247-bb680e5fe0c8",
             "67e55044-10b1-426f-9247-bb680e5fe0c+",
             "67e5504410b1426f9247bb680e5fe0cz",
             "-7e5504410b1426f9247bb680e5fe0c8",
             "{67e55044-10b1-426f-9247-bb680e5fe0c8",
             "{67e5504410b1426f9247bb680e5fe0c8}",
             " 67e55044-10b1-426f-9247-bb680e5fe0c8",
             "67e55044-10b1-426f-9247-bb680e5fe0c8 ",
             "urn:uuid:",
             "urn:uuid:67e5504410b1426f9247bb680e5fe0c8",
             "urn:uuid:{67e55044-10b1-426f-9247-bb680e5fe0c8}",
             "not a uuid",
         }) {
        auto u = Uuid::parse(text);
        EXPECT_FALSE(u.ok()) << text;
        if (!u.ok()) {
            EXPECT_FALSE(u.error().message.empty()) << text;
        }
    }
}

TEST(Uuid, Nil) {
    EXPECT_TRUE(Uuid::nil().is_nil());
    EXPECT_EQ(Uuid::nil().to_string(), "00000000-0000-0000-0000-000000000000");
    auto u = Uuid::parse("00000000-0000-0000-0000-000000000000");
    ASSERT_TRUE(u.ok());
    EXPECT_EQ(*u, Uuid::nil());
}

TEST(Uuid, RandomV4CarriesVersionAndVariant) {
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        const Uuid u = Uuid::random_v4();
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        // The top two bits must be 10, which leaves 8, 9, a or b as the first digit of byte 8, at
        // text index 19.
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        const std::string text = u.to_string();
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
        auto back = Uuid::parse(text);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, u);
        // Equal values must hash equally, or lookups in hashed containers would miss.
        EXPECT_EQ(UuidHash{}(*back), UuidHash{}(u));
        seen.insert(u);
    }
    // A repeated value would leave the set with fewer than 64 members.
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace trawlex::base
