/*
 * Feeds manifest texts to `parse_update_manifest` and checks the parsed fields or the exact error.
 * Valid texts cover a signature given as plain text or as base64, optional fields left out or
 * null, and a manifest without a `linux-x86_64` entry, which parses but has no package. The two
 * helpers prepare the signature for embedding in JSON.
 */
#include "shell/updater_manifest.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <string>

namespace trawlex::shell {
namespace {

// Has the four lines of a signature file. The dots are not base64 characters, so accepting this
// text shows that the parser does not decode the second and fourth lines.
const std::string kSig = "untrusted comment: x\nRUQ...\ntrusted comment: t\nAAA...\n";

std::string base64(std::string_view raw) {
    std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    // The encoded length from libsodium includes a terminating NUL, which the `pop_back` below
    // removes. Three input bytes need a buffer of 5 and leave a string of 4.
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// JSON strings may not hold raw line breaks. Quotes and backslashes pass through unchanged, so
// this suits only text without them, such as `kSig`.
std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

TEST(UpdaterManifestTest, ReadsOurPlatformEntry) {
    // The signature of the `darwin-aarch64` entry is not in a valid form, yet parsing must
    // succeed: entries for other platforms are not validated.
    std::string text = R"({"version":"0.3.0","notes":"Faster search","pub_date":"2026-12-01T10:00:00Z",
        "platforms":{"darwin-aarch64":{"url":"https://h/mac.tar.gz","signature":"elsewhere"},
                     "linux-x86_64":{"url":"https://h/trawlex","signature":")" + escaped(kSig) + R"("}}})";
    auto m = parse_update_manifest(text);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->version, "0.3.0");
    EXPECT_EQ(m->notes, "Faster search");
    EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(m->package);
    EXPECT_EQ(m->package->url, "https://h/trawlex");
    EXPECT_EQ(m->package->signature, kSig);
}

TEST(UpdaterManifestTest, SignatureMayBeBase64OfTheSignatureFile) {
    std::string text = R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://h/t","signature":")" +
                       base64(kSig) + R"("}}})";
    auto m = parse_update_manifest(text);
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_TRUE(m->package);
    EXPECT_EQ(m->package->signature, kSig);
    EXPECT_FALSE(m->notes);
    EXPECT_FALSE(m->pub_date);
}

TEST(UpdaterManifestTest, NoEntryForOurPlatformMeansNoPackage) {
    // An explicit null for `notes` or `pub_date` is accepted just like a missing field.
    for (std::string text : {R"({"version":"9.0.0","platforms":{}})",
                             R"({"version":"9.0.0","notes":null,"pub_date":null,
                                 "platforms":{"windows-x86_64":{"url":"https://h/x.msi","signature":"s"}}})"}) {
        auto m = parse_update_manifest(text);
        ASSERT_TRUE(m) << m.error().message;
        EXPECT_FALSE(m->package);
    }
}

TEST(UpdaterManifestTest, MalformedManifestsAreErrors) {
    // The last two cases fail for different reasons: `!!` is not base64 at all, while the other
    // decodes well but to text that is no signature file. A repeated `version` is an error, so
    // neither value silently wins.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "invalid update manifest: "},
        {"[]", "invalid update manifest: invalid type: sequence, expected a map"},
        {R"({"platforms":{}})", "invalid update manifest: missing field `version`"},
        {R"({"version":1,"platforms":{}})", "invalid update manifest: invalid type: integer `1`, expected a string"},
        {R"({"version":"1.0.0"})", "invalid update manifest: missing field `platforms`"},
        {R"({"version":"1.0.0","platforms":[]})", "invalid update manifest: invalid type: sequence, expected a map"},
        {R"({"version":"1.0.0","notes":5,"platforms":{}})",
         "invalid update manifest: invalid type: integer `5`, expected a string"},
        {R"({"version":"1.0.0","version":"2.0.0","platforms":{}})", "invalid update manifest: duplicate field `version`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":"https://h/t"}})",
         "invalid update manifest: invalid type: string \"https://h/t\", expected a map"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
         "invalid update manifest: missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/t"}}})",
         "invalid update manifest: missing field `signature`"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/t","signature":"!!"}}})",
         "invalid update manifest: invalid signature: neither a signature file nor base64 of one"},
        {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/t","signature":")" +
             base64("no signature") + R"("}}})",
         "invalid update manifest: invalid signature: neither a signature file nor base64 of one"},
    };
    for (const auto& c : cases) {
        auto m = parse_update_manifest(c.text);
        ASSERT_FALSE(m) << c.text;
        // The prefix is the part that holds for every case, including empty input.
        EXPECT_TRUE(m.error().message.starts_with(c.error)) << c.text << "\n" << m.error().message;
        // For empty input the table gives the prefix alone, leaving the rest of the message open;
        // the other messages must match in full.
        if (!c.text.empty()) {
            EXPECT_EQ(m.error().message, c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace trawlex::shell
